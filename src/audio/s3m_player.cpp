// The music player: the module's state, the song position, one tick of
// effects, the per-channel gains and volume tables, and the music
// operations the scenes call.
#include <algorithm>
#include <cstdlib>

#include "audio/audio_engine.h"
#include "audio/music.h"
#include "audio/s3m_module.h"
#include "audio/s3m_tables.h"
#include "audio/sound.h"

namespace {

// Holds the one MusicState that the player, the pitch code and the renderer share, and advances it
// tick by tick. The renderer calls do_tick whenever a tick's samples run out; that plays a new row
// or continues the effects of the current one, then derives each sounding channel's step and every
// channel's gain and volume table. song_start prepares the state so that the first do_tick begins
// a row. The music operations at the end mostly set flags and volume ramps that the next rendered
// block picks up.
MusicState state;

// An order naming a pattern beyond pattern_count plays pattern 0 instead.
int32_t pattern_of_order(int32_t order) {
    int32_t p = state.orders[order];
    return p < state.pattern_count ? p : 0;
}

int32_t skip_markers(int32_t order) {
    while (order < state.order_count && state.orders[order] == kOrderSkip) ++order;
    return order;
}

// Decides the next row from this row's B, C and SBx.
void advance_position() {
    MusicState& s = state;
    int32_t row = s.current_row + 1;
    int32_t order = s.order_position;
    // A pattern loop overrides both other commands. Otherwise a break gives the row and a jump
    // gives the order, and they combine: from order 3, a break to row 16 leads to order 4, row 16,
    // and adding a jump to order 7 leads to order 7, row 16.
    if (s.loop_pending) {
        row = s.loop_target_row;
    } else {
        if (s.break_pending) {
            row = s.break_row;
            order += 1;
        }
        if (s.jump_pending) {
            order = s.jump_order;
            if (!s.break_pending) row = 0;
        }
        if (!s.break_pending && !s.jump_pending && row >= kPatternRows) {
            order = s.order_position + 1;
            row = 0;
        }
    }
    // Markers are skipped before the end test, since the list may finish with them. Reaching the
    // end wraps to the first playable order and raises module_looped for music_looped to report.
    order = skip_markers(order);
    if (order >= s.order_count || s.orders[order] == kOrderEnd) {
        order = skip_markers(0);
        s.module_looped = 1;
        row = 0;
    }
    // Only skip markers were found, even from the start, so there is nothing to play.
    if (order >= s.order_count) {
        s.module_playing = 0;
        return;
    }
    // Loop state belongs to one pass through a pattern. It is cleared on a change of order or a
    // restart at row 0, but kept when the loop itself leads back to row 0, or its counter would
    // never run down.
    if (order != s.order_position || (row == 0 && !s.loop_pending)) {
        s.loop_target_row = 0;
        s.loop_counter = 0;
    }
    s.order_position = order;
    s.current_row = row;
    s.current_pattern = pattern_of_order(order);
}

void later_tick() {
    MusicState& s = state;
    // Raised first, so delay and cut ticks are compared with 1 and up here; tick 0 belongs to
    // first_tick.
    s.tick_index += 1;
    for (int i = 0; i < s.channel_count; ++i) {
        MusicChannel& ch = s.channels[i];
        if (ch.delay_pending && ch.delay_tick == s.tick_index) {
            ch.delay_pending = 0;
            trigger_note(s, ch, {ch.delay_note_present != 0, ch.delay_note, ch.delay_instrument,
                                 ch.delay_volume_present != 0, ch.delay_volume, false, 0, 0});
        }
        if (ch.cut_tick == s.tick_index) {
            // A classic cut only silences the note, which keeps running and can be heard again
            // once its volume is raised. An extended cut ends it, with a crossfade.
            if (!s.extended_mode) {
                ch.volume = 0;
            } else if (ch.playing) {
                ch.playing = 0;
                ch.restart = 1;
            }
        }
        if (ch.retrig) {
            if (s.extended_mode) retrig_step_extended(ch); else retrig_step_classic(ch);
        }
        if (ch.channel_volume_slide != 0) {
            ch.channel_volume = static_cast<uint8_t>(std::clamp(ch.channel_volume + ch.channel_volume_slide, 0, 64));
        }
    }
    // These slides act on song-wide values, so slides held by several channels add up within one
    // tick, each sum being clamped in turn.
    for (const ChannelMemory& mem : s.memories) {
        if (mem.tempo_slide != 0) s.tempo = std::clamp(s.tempo + mem.tempo_slide, 32, 255);
        if (mem.global_volume_slide != 0) s.global_volume = std::clamp(s.global_volume + mem.global_volume_slide, 0, 128);
    }
    for (int i = 0; i < s.channel_count; ++i) {
        MusicChannel& ch = s.channels[i];
        if (ch.slide_mode == VolumeSlide::every_tick || ch.slide_mode == VolumeSlide::later_ticks) {
            ch.volume = static_cast<uint8_t>(std::clamp(ch.volume + ch.slide_amount, 0, 64));
        }
    }
    for (int i = 0; i < s.channel_count; ++i) {
        MusicChannel& ch = s.channels[i];
        if (ch.porta_command == command_of('E')) period_up(ch, ch.porta_amount);
        if (ch.porta_command == command_of('F')) period_down(ch, ch.porta_amount);
        if (ch.tone_porta && ch.porta_target != 0) tone_porta_step(ch);
    }
}

void first_tick() {
    MusicState& s = state;
    // Cleared before play_row, because advance_position below must see only what this row asked
    // for.
    s.jump_pending = s.break_pending = s.loop_pending = 0;
    s.pattern_delay = s.extra_ticks = s.tick_index = 0;
    row_reset(s);
    play_row(s, s.current_pattern, s.current_row);
    for (int i = 0; i < s.channel_count; ++i) {
        MusicChannel& ch = s.channels[i];
        const VolumeSlide slide = ch.slide_mode;
        // A later_ticks slide joins the first tick only with fast_volume_slides; every_tick and
        // fine slides always act here.
        if (slide == VolumeSlide::fine || slide == VolumeSlide::every_tick ||
            (slide == VolumeSlide::later_ticks && s.fast_volume_slides)) {
            ch.volume = static_cast<uint8_t>(std::clamp(ch.volume + ch.slide_amount, 0, 64));
        }
        if (ch.fine_porta_command == command_of('E')) period_up(ch, ch.fine_porta_amount);
        if (ch.fine_porta_command == command_of('F')) period_down(ch, ch.fine_porta_amount);
    }
    // The position moves on already at the row's first tick, so during the later ticks current_row
    // and current_pattern name the row to be played next.
    advance_position();
    // The count includes this tick, which do_tick subtracts straight away. Speed 6 with a pattern
    // delay of 1 and 2 extra ticks lasts 6 * 2 + 2 = 14 ticks.
    s.ticks_left = s.speed * (s.pattern_delay + 1) + s.extra_ticks;
}

// Carries into the next octave: note 10 raised by 4 becomes note 2, one octave up.
uint32_t arpeggio_period(uint32_t note, uint32_t octave, uint32_t k, uint32_t c2) {
    return note_period((note + k) % 12, octave + (note + k) / 12, c2);
}

void compute_step(MusicChannel& ch) {
    const MusicState& s = state;
    // Works on a copy, so glissando, arpeggio and vibrato colour the sound of this tick without
    // disturbing the period that slides build on.
    uint32_t p = ch.period;
    if (ch.glissando && ch.tone_porta) p = glissando_round(p, ch.c2_speed);
    if (ch.arpeggio) {
        uint32_t k = static_cast<uint32_t>(s.tick_index) % 3;
        uint32_t semitones = k == 0 ? 0 : (k == 1 ? ch.arpeggio_x : ch.arpeggio_y);
        // The classic arpeggio rebuilds the period from the note, so a slide made so far is not
        // heard while it runs. The extended one scales the current period instead: 15 semitones
        // use table entry 3 and one halving.
        if (!s.extended_mode) {
            p = arpeggio_period(ch.note, ch.octave, semitones, ch.c2_speed);
        } else if (semitones != 0) {
            p = muldiv(p, fine_period_table[semitones % 12], fine_period_table[0]) >> (semitones / 12);
        }
        if (p == 0) p = 1;
    }
    if (ch.vibrato) {
        Oscillator& wave = ch.vibrato_wave;
        int32_t d;
        // The modes differ in order: extended moves the wave before reading it, classic reads
        // first. Neither moves it on tick 0. In classic mode a wave value of 127 at depth 4 shifts
        // the period by 31, or by 7 for fine vibrato.
        if (s.extended_mode) {
            if (s.tick_index > 0) advance_wave(wave);
            d = (wave_extended(wave.waveform, wave.position) * ch.vibrato_depth_scaled * 256) >> 5;
        } else {
            d = wave_classic(wave.waveform, wave.position) * wave.depth / (ch.fine_vibrato ? 64 : 16);
            if (s.tick_index > 0) advance_wave(wave);
        }
        // Added in 64 bits so that a large negative offset ends at the floor of 1 instead of
        // wrapping round.
        int64_t q = static_cast<int64_t>(p) + d;
        p = q < 1 ? 1 : static_cast<uint32_t>(q);
    }
    if (!s.extended_mode) {
        // This floor limits only the pitch that is heard; ch.period may stay lower.
        if (p < 64) p = 64;
    } else {
        p = snap_period(p);
        if (p == 0) p = 1;
    }
    ch.step = period_to_step(p);
}

void compute_steps() {
    for (int i = 0; i < state.channel_count; ++i) {
        MusicChannel& ch = state.channels[i];
        if (ch.playing && ch.instrument != nullptr) compute_step(ch);
    }
}

// The volume moves once per tick, by the length of the tick before, since do_tick computes the new
// length afterwards. A ramp_length of 0 means no ramp is running. The last step assigns ramp_to
// directly, so rounding cannot leave it short.
void advance_music_volume() {
    MusicState& s = state;
    if (s.ramp_length == 0) return;
    s.ramp_elapsed += s.samples_per_tick;
    if (s.ramp_elapsed < s.ramp_length) {
        int64_t delta = static_cast<int64_t>(s.ramp_to - s.ramp_from) * s.ramp_elapsed / s.ramp_length;
        s.music_volume = s.ramp_from + static_cast<int32_t>(delta);
    } else {
        s.music_volume = s.ramp_to;
        s.ramp_length = 0;
    }
}

int32_t tremolo_offset(MusicChannel& ch) {
    const MusicState& s = state;
    Oscillator& wave = ch.tremolo_wave;
    int32_t d;
    if (!s.extended_mode) {
        // Dividing before multiplying keeps the offset in whole volume units, four per unit: a
        // wave value of 127 at depth 5 gives 9, hence 36.
        d = (wave_classic(wave.waveform, wave.position) * wave.depth / 64) * 4;
        if (s.tick_index > 0) advance_wave(wave);
    } else {
        if (s.tick_index > 0) {
            ch.tremolo_value = (wave_extended(wave.waveform, wave.position) * wave.depth * 4) >> 5;
            advance_wave(wave);
        }
        // On tick 0 the extended mode repeats the offset of the last later tick.
        d = ch.tremolo_value;
    }
    return d;
}

// The tick on which a count runs out already belongs to the other phase. Once running, 3 on and 2
// off gives three audible ticks and two muted ones; an off count of 0 still mutes one tick.
void run_tremor(MusicChannel& ch) {
    if (ch.tremor_on_left > 0) {
        if (--ch.tremor_on_left == 0) {
            ch.tremor_muted = 1;
            ch.tremor_off_left = ch.tremor_off_ticks;
        }
    } else if (--ch.tremor_off_left <= 0) {
        ch.tremor_muted = 0;
        ch.tremor_on_left = ch.tremor_on_ticks;
    }
}

void update_gain(MusicChannel& ch, int32_t output_now) {
    const MusicState& s = state;
    int32_t v = ch.volume * 4;
    if (ch.tremolo) v = std::clamp(v + tremolo_offset(ch), 0, 256);
    if (ch.tremor) {
        run_tremor(ch);
        if (ch.tremor_muted) v = 0;
    } else {
        ch.tremor_muted = 0;
    }
    // Full scale is 64 * 256 * 128 >> 15 = 64. The next line keeps that 64 when master_volume and
    // music_volume are both 127.
    ch.final_volume = static_cast<uint8_t>((ch.channel_volume * v * s.global_volume) >> 15);
    int32_t g = static_cast<int32_t>(static_cast<uint32_t>(ch.final_volume) * s.master_volume * s.music_volume / 16129);
    int32_t jump = g - ch.last_gain;
    // A gain change of 8 or more would be heard as a click, so it is crossfaded like a new note.
    if (jump >= 8 || jump <= -8) ch.restart = 1;
    ch.last_gain = g;
    if (ch.restart) {
        ch.ramp_left = kCrossfadeLength;
        // output_now was taken before the tick changed anything, so the fade starts at the level
        // last heard. Clearing restart makes each request count once.
        ch.ramp_start = output_now;
        ch.restart = 0;
    }
    ch.gain = g;
    // Turns an unsigned sample byte into a signed, scaled value: byte 128 gives 0, and a gain of
    // 64 spans -32768 to 32512. The table must be rebuilt whenever the gain changes.
    for (int j = 0; j < 256; ++j) ch.volume_table[j] = g * (4 * j - 512);
}

}  // namespace

MusicState& music_state() { return state; }

void channel_reset(MusicChannel& ch) {
    // The pointer to the channel's own table is set only by module_set_rate, so a reset has to
    // carry it over.
    int32_t* table = ch.volume_table;
    ch = MusicChannel{};
    ch.volume_table = table;
}

void memory_reset() {
    for (ChannelMemory& mem : state.memories) mem = ChannelMemory{};
}

void song_start() {
    MusicState& s = state;
    int32_t order = skip_markers(0);
    s.order_position = order;
    // A song without a playable order counts as loaded but does not play.
    if (order >= s.order_count || s.orders[order] == kOrderEnd) {
        s.module_loaded = 1;
        s.module_playing = 0;
        return;
    }
    s.current_row = 0;
    s.current_pattern = pattern_of_order(order);
    // Zero ticks and zero samples left make the renderer call do_tick at once, and make that call
    // take the first_tick path.
    s.ticks_left = s.tick_index = 0;
    s.samples_left_in_tick = 0;
    s.samples_per_tick = 1;
    // Doubles the stored 0 to 64 into the player's 0 to 128 range; larger values become 128.
    s.global_volume = s.initial_global_volume <= 64 ? 2 * s.initial_global_volume : 128;
    s.extra_ticks = s.jump_pending = s.break_pending = s.loop_pending = 0;
    s.loop_target_row = s.loop_counter = s.pattern_delay = 0;
    for (MusicChannel& ch : s.channels) channel_reset(ch);
    memory_reset();
    s.module_loaded = 1;
    s.module_playing = 1;
}

void do_tick() {
    MusicState& s = state;
    int32_t output_now[kMusicChannels];
    // Must come first: the tick may replace the instrument, position or gain that this reading
    // depends on.
    for (int i = 0; i < s.channel_count; ++i) output_now[i] = channel_output_now(s.channels[i]);
    if (s.ticks_left != 0) later_tick(); else first_tick();
    if (s.ticks_left > 0) s.ticks_left -= 1;
    compute_steps();
    advance_music_volume();
    for (int i = 0; i < s.channel_count; ++i) update_gain(s.channels[i], output_now[i]);
    // A tick lasts 2.5 / tempo seconds: 11025 Hz at tempo 125 gives 55125 / 250 = 220 samples.
    s.samples_per_tick = s.module_rate * 5 / (static_cast<uint32_t>(s.tempo) * 2);
    // A tick of no samples would keep music_render calling do_tick without ever filling the block.
    if (s.samples_per_tick == 0) s.samples_per_tick = 1;
}

void set_music_volume(int32_t percent, uint32_t ms) {
    MusicState& s = state;
    // Starts from the present volume, so a new fade takes over smoothly from an unfinished one. 50
    // percent becomes 63, and 500 ms at 11025 Hz becomes 5512 samples.
    s.ramp_from = s.music_volume;
    s.ramp_to = std::clamp(percent, 0, 100) * 127 / 100;
    s.ramp_elapsed = 0;
    s.ramp_length = ms == 0 ? 0 : ms * s.module_rate / 1000;
    if (s.ramp_length == 0) s.music_volume = s.ramp_to;
}

void module_set_rate(uint32_t rate) {
    // Needed before playback: it supplies the rate used as a divisor and the tables that
    // update_gain writes. It also detaches the channels from their instruments.
    state.module_rate = rate != 0 ? rate : 11025;
    for (int i = 0; i < kMusicChannels; ++i) {
        state.channels[i].instrument_index = -1;
        state.channels[i].instrument = nullptr;
        state.channels[i].volume_table = state.volume_tables[i];
    }
}

void music_unload() {
    MusicState& s = state;
    s.module_playing = s.module_loaded = s.module_paused = s.module_looped = 0;
    // Full volume is restored, so a fade-out of the old song does not carry over to the next.
    s.music_volume = s.ramp_from = s.ramp_to = 127;
    s.ramp_elapsed = s.ramp_length = 0;
    for (int32_t i = 0; i < s.instrument_count; ++i) {
        // The player owns the sample and pattern memory. Channels are reset below so that they
        // drop their pointers to it, and the counts go to zero last because the loops rely on
        // them.
        std::free(s.instruments[i].sample_data);
        s.instruments[i] = Instrument{};
    }
    for (int32_t i = 0; i < s.pattern_count; ++i) {
        std::free(s.patterns[i].packed);
        s.patterns[i] = Pattern{};
    }
    s.sample_bytes = 0;
    for (MusicChannel& ch : s.channels) channel_reset(ch);
    s.order_count = s.instrument_count = s.pattern_count = s.channel_count = 0;
}

// ---- music operations -------------------------------------------------------

int32_t music_load(const char* path) {
    if (!audio_started()) return sound_not_started;
    request_declick();
    int32_t code = load_module(path);
    if (code == audio_ok) {
        // A loaded song waits in pause until music_start.
        state.module_paused = 1;
        return sound_ok;
    }
    if (code == audio_cannot_open) return sound_cannot_open;
    if (code == audio_truncated || code == audio_bad_format) return sound_bad_file;
    return sound_failed;
}

int32_t music_load_and_start(const char* path) {
    int32_t status = music_load(path);
    if (status == sound_ok) music_start();
    return status;
}

void music_start() {
    // Pausing only sets a flag: the renderer writes silence and the position stays where it was.
    if (audio_started()) state.module_paused = 0;
}

void music_pause() {
    if (audio_started()) state.module_paused = 1;
}

int32_t music_free() {
    if (!audio_started()) return 0;
    request_declick();
    music_unload();
    return 0;
}

int32_t music_playing() {
    if (!audio_started()) return 0;
    return state.module_loaded && state.module_playing && !state.module_paused ? 1 : 0;
}

int32_t music_looped() {
    if (!audio_started()) return 0;
    // Reading clears the flag, so each report covers the time since the last call.
    int32_t looped = state.module_looped;
    state.module_looped = 0;
    return looped;
}

void music_fade_in(uint32_t ms) {
    // Ramps from the current volume, which is not necessarily silence.
    if (audio_started()) set_music_volume(100, ms);
}

void music_fade_out(uint32_t ms) {
    // The song goes on playing silently after the fade; it is neither paused nor freed.
    if (audio_started()) set_music_volume(0, ms);
}
