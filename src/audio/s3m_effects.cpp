// Reading a pattern row and setting up what its entries ask for: notes,
// instruments, volumes and the effect commands with their memories.
#include "audio/s3m_module.h"

#include <algorithm>

#include "audio/s3m_tables.h"

namespace {

// Unpacks one pattern row and turns each entry into channel state and song state. play_row decodes
// the packed bytes and hands each entry to apply_entry, which fills in remembered parameters, runs
// song-level commands, triggers or delays the note, and then sets the channel's effect fields.
// row_reset clears the fields that belong to a single row. Classic and extended mode differ in
// memories, loops and slide rules, so most helpers branch on extended_mode. Order matters within
// an entry, since later steps read what earlier ones stored.
constexpr uint8_t kA = command_of('A'), kB = command_of('B'), kC = command_of('C');
constexpr uint8_t kD = command_of('D'), kE = command_of('E'), kF = command_of('F');
constexpr uint8_t kG = command_of('G'), kH = command_of('H'), kI = command_of('I');
constexpr uint8_t kJ = command_of('J'), kK = command_of('K'), kL = command_of('L');
constexpr uint8_t kM = command_of('M'), kN = command_of('N'), kO = command_of('O');
constexpr uint8_t kQ = command_of('Q'), kR = command_of('R'), kS = command_of('S');
constexpr uint8_t kT = command_of('T'), kU = command_of('U'), kV = command_of('V');
constexpr uint8_t kW = command_of('W'), kZ = command_of('Z');

// Instrument numbers count from 1 and 0 means none, so callers subtract 1 only after this check.
bool valid_instrument(const MusicState& s, uint8_t number) { return number >= 1 && number <= s.instrument_count; }

// A per-tick slide from an info byte; fine slides (xF, Fx) act on `value`
// at once and give 0.
int32_t volume_slide_step(uint8_t info, int32_t& value, int32_t limit, bool up_first) {
    int32_t hi = info >> 4, lo = info & 0xF;
    // 0x3F adds 3 to value at once and 0xF3 takes 3 away; 0xFF matches here first and adds 15. A
    // zero other half makes it an ordinary slide, so 0x0F returns -15.
    if (lo == 0xF && hi != 0) {
        value = std::clamp(value + hi, 0, limit);
        return 0;
    }
    if (hi == 0xF && lo != 0) {
        value = std::clamp(value - lo, 0, limit);
        return 0;
    }
    // When both halves are set, up_first picks the winner: 0x42 gives +4 with it and -2 without.
    if (up_first) return hi != 0 ? hi : -lo;
    return lo != 0 ? -lo : hi;
}

void slide_setup_classic(MusicChannel& ch, uint8_t info) {
    int32_t hi = info >> 4, lo = info & 0xF;
    // The tests run from most to least specific: 0xFF is a fine +15, 0x0F and 0xF0 slide on every
    // tick, and in a mixed value such as 0x42 the low half wins with -2.
    if (lo == 0xF && hi != 0) {
        ch.slide_mode = VolumeSlide::fine, ch.slide_amount = hi;
    } else if (hi == 0xF && lo != 0) {
        ch.slide_mode = VolumeSlide::fine, ch.slide_amount = -lo;
    } else if (lo == 0xF) {
        ch.slide_mode = VolumeSlide::every_tick, ch.slide_amount = -15;
    } else if (hi == 0xF) {
        ch.slide_mode = VolumeSlide::every_tick, ch.slide_amount = 15;
    } else if (lo != 0) {
        ch.slide_mode = VolumeSlide::later_ticks, ch.slide_amount = -lo;
    } else {
        ch.slide_mode = VolumeSlide::later_ticks, ch.slide_amount = hi;
    }
}

void slide_setup_extended(MusicChannel& ch, uint8_t info) {
    int32_t hi = info >> 4, lo = info & 0xF;
    // Zero halves are tested first, so the fine cases below have both halves set. A mixed value
    // such as 0x42, where neither half is F, slides nothing, unlike in classic mode.
    if (lo == 0) {
        ch.slide_mode = hi == 0xF ? VolumeSlide::every_tick : VolumeSlide::later_ticks, ch.slide_amount = hi;
    } else if (hi == 0) {
        ch.slide_mode = lo == 0xF ? VolumeSlide::every_tick : VolumeSlide::later_ticks, ch.slide_amount = -lo;
    } else if (lo == 0xF) {
        ch.slide_mode = VolumeSlide::fine, ch.slide_amount = hi;
    } else if (hi == 0xF) {
        ch.slide_mode = VolumeSlide::fine, ch.slide_amount = -lo;
    } else {
        ch.slide_mode = VolumeSlide::none, ch.slide_amount = 0;
    }
}

void retrig_fire(MusicChannel& ch) {
    uint32_t t = ch.retrig_volume_code & 0xF;
    // The multiplier counts in sixteenths: with an addend of 0 and a multiplier of 8, volume 40
    // becomes 20. The clamp keeps the result within 0 to 64 whatever the table entry.
    ch.volume = static_cast<uint8_t>(std::clamp(((ch.volume + retrig_add[t]) * retrig_multiply[t]) >> 4, 0, 64));
    ch.position = 0;
    ch.fraction = 0;
    ch.playing = 1;
    ch.restart = 1;
}

// The effect memory slot of a command in extended mode, null for none.
uint8_t* extended_memory(MusicChannel* ch, ChannelMemory& mem, uint8_t command) {
    // The S memory belongs to the module channel, so it works even when no playback channel is
    // mapped; the others live in the playback channel and need ch. D, K and L share one slot, as
    // do E, F and G.
    if (command == kS) return &mem.s_memory;
    if (ch == nullptr) return nullptr;
    if (command == kD || command == kK || command == kL) return &ch->memory_volume_slide;
    if (command == kE || command == kF || command == kG) return &ch->memory_porta;
    if (command == kI) return &ch->memory_tremor;
    if (command == kJ) return &ch->memory_arpeggio;
    if (command == kQ) return &ch->memory_retrig;
    if (command == kN) return &ch->memory_channel_volume_slide;
    return nullptr;
}

bool uses_shared_memory(uint8_t command) {
    switch (command) {
        // In classic mode these commands share one memory, so D04 followed by E00 runs E04. G and
        // O are absent because they keep memories of their own.
        case kD: case kE: case kF: case kI: case kJ: case kK: case kL: case kQ: case kR: case kS:
            return true;
        default:
            return false;
    }
}

void pattern_loop(MusicState& s, ChannelMemory& mem, uint8_t lo) {
    if (s.extended_mode) {
        // Extended mode counts loops per module channel. SB2 sets the count to 2 and jumps, the
        // second pass lowers it to 1 and jumps, and the third reaches 0 and goes on, so the
        // passage plays three times.
        if (lo == 0) {
            mem.loop_row = s.current_row;
        } else if (mem.loop_count != 0) {
            if (--mem.loop_count == 0) {
                // Moving the start past the finished loop keeps a later SBx without its own SB0
                // from jumping back over it.
                mem.loop_row = s.current_row + 1;
            } else {
                s.loop_pending = 1;
                s.loop_target_row = mem.loop_row;
            }
        } else {
            mem.loop_count = lo;
            s.loop_pending = 1;
            s.loop_target_row = mem.loop_row;
        }
        return;
    }
    // Classic mode has one counter and one start row for the whole song, so loops in different
    // channels act on each other.
    if (lo == 0) {
        s.loop_target_row = s.current_row;
    } else if (s.loop_counter != 0) {
        if (--s.loop_counter > 0) s.loop_pending = 1;
    } else {
        s.loop_counter = lo;
        s.loop_pending = 1;
    }
}

// Song-level commands, run even for module channels that are not played.
void global_effect(MusicState& s, ChannelMemory& mem, uint8_t command, uint8_t info) {
    uint8_t hi = info >> 4, lo = info & 0xF;
    if (command == kA) {
        // A zero speed is ignored and the current one stays.
        if (info != 0) s.speed = info;
    } else if (command == kB) {
        s.jump_pending = 1;
        s.jump_order = info;
    } else if (command == kC) {
        // The row is written as two decimal digits, so 0x12 means row 12; results above 63 are
        // ignored.
        uint8_t r = static_cast<uint8_t>(hi * 10 + lo);
        if (r <= 63) {
            s.break_pending = 1;
            s.break_row = r;
        }
    } else if (command == kS) {
        if (hi == 0xE) {
            // The first delay that is set holds; a later SEx does not replace it while it is
            // nonzero.
            if (s.pattern_delay == 0) s.pattern_delay = lo;
        } else if (hi == 0xB) {
            pattern_loop(s, mem, lo);
        } else if (hi == 6 && s.extended_mode) {
            // Extra ticks add up over the channels of a row, unlike the pattern delay above.
            s.extra_ticks += lo;
        }
    } else if (command == kT) {
        if (!s.extended_mode) {
            if (info >= 33) s.tempo = info;
            return;
        }
        if (info == 0) info = mem.t_memory; else mem.t_memory = info;
        // Values from 32 set the tempo. Below that the low half is a slide, up for 0x1x and down
        // for 0x0x: T13 stores +3 and T03 stores -3, until row_reset clears it.
        if (info >= 32) {
            s.tempo = info;
        } else if (info >= 16) {
            mem.tempo_slide = info & 0xF;
        } else {
            mem.tempo_slide = -(info & 0xF);
        }
    } else if (command == kV) {
        // The parameter's 0 to 64 is stored as 0 to 128, the range the W slide clamps to.
        if (info <= 64) s.global_volume = info * 2;
    } else if (command == kW && s.extended_mode) {
        if (info == 0) info = mem.w_memory; else mem.w_memory = info;
        int32_t v = s.global_volume;
        mem.global_volume_slide = volume_slide_step(info, v, 128, true);
        s.global_volume = v;
    }
}

void reverse_start(MusicChannel& ch) {
    const Instrument* inst = ch.instrument;
    if (inst != nullptr) {
        if (inst->looped) ch.position = wrap_position(*inst, ch.position).position;
        // Only a sample still at its very start is moved to the end, from where it can run
        // backwards; one already under way turns round where it stands. A looped sample makes the
        // move only on a row with a note.
        if (ch.position == 0 && ch.fraction == 0 && (ch.note_on_row || !inst->looped)) {
            uint32_t end = has_valid_loop(*inst) ? inst->loop_end : inst->length;
            if (end != 0) {
                ch.position = end - 1;
                // The largest fraction in the last frame puts the position just short of the end.
                ch.fraction = 0xFFFF;
            }
        }
    }
    ch.reverse = 1;
}

void special_command(const MusicState& s, MusicChannel& ch, uint8_t info) {
    uint8_t hi = info >> 4, lo = info & 0xF;
    // SBx, SEx and S6x are handled in global_effect and SDx in start_or_delay_note, so they fall
    // through to the default here.
    switch (hi) {
        case 0x1:
            ch.glissando = lo != 0;
            break;
        case 0x2:
            if (s.extended_mode) break;
            ch.c2_speed = finetune_table[lo];
            if (ch.playing && ch.instrument != nullptr) {
                // A sounding note gets its period worked out again, so the new tuning acts on it
                // and not just on the next note; a period of 0 is not taken over.
                uint32_t p = note_period(ch.note, ch.octave, ch.c2_speed);
                if (p != 0) ch.period = p;
            }
            break;
        case 0x3:
            choose_waveform(ch.vibrato_wave, lo);
            break;
        case 0x4:
            choose_waveform(ch.tremolo_wave, lo);
            break;
        case 0xC:
            if (lo != 0) ch.cut_tick = lo;
            break;
        case 0xF:
            if (s.extended_mode) ch.filter_lock = lo;
            break;
        case 0x9:
            if (!s.extended_mode) break;
            if (lo == 0xE) ch.reverse = 0;
            if (lo == 0xF) reverse_start(ch);
            break;
        default:
            break;
    }
}

void filter_command(MusicChannel& ch, uint8_t info) {
    // 0x00 to 0x7F set the cutoff unless the lock is on, and 0x80 to 0x8F set the resonance in
    // steps of 8, so 0x8F gives 120. Higher values do nothing.
    if (info >= 0x90) return;
    if (info >= 0x80) {
        ch.resonance = static_cast<uint8_t>((info & 0xF) * 8);
    } else if (ch.filter_lock == 0) {
        ch.cutoff = info;
    }
    if (ch.resonance != 0 || ch.cutoff < 127) {
        // The history is cleared only when the filter switches on, because clearing it while it
        // runs would break the waveform.
        if (!ch.filter_on) ch.filter_y1 = ch.filter_y2 = 0;
        ch.filter_on = 1;
        compute_filter(ch);
    } else if (ch.note_on_row) {
        ch.filter_on = 0;
    }
}

void setup_porta(MusicChannel& ch, uint8_t command, uint8_t info) {
    uint8_t hi = info >> 4, lo = info & 0xF;
    if (command != kE && command != kF) {
        ch.porta_command = ch.fine_porta_command = 0;
    } else if (hi == 0xF) {
        // Amounts are kept in quarter units: FF3 stores a fine 12, FE3 an extra fine 3, and F04 an
        // ordinary slide of 16.
        ch.fine_porta_command = command, ch.porta_command = 0, ch.fine_porta_amount = lo * 4;
    } else if (hi == 0xE) {
        ch.fine_porta_command = command, ch.porta_command = 0, ch.fine_porta_amount = lo;
    } else {
        ch.porta_command = command, ch.fine_porta_command = 0, ch.porta_amount = info * 4;
    }
}

void setup_tone_porta(MusicChannel& ch, uint8_t command, uint8_t info, bool extended) {
    if (command == kG) {
        if (extended) {
            // recall_effect_memory has already replaced a zero parameter in extended mode; classic
            // G has its own memory, applied below.
            ch.porta_speed = info * 4;
        } else {
            if (info != 0) ch.porta_speed_memory = info;
            ch.porta_speed = ch.porta_speed_memory * 4;
        }
        ch.tone_porta = 1;
    } else if (command == kL && ch.slide_mode != VolumeSlide::cancelled) {
        ch.tone_porta = 1;
        // L's parameter is a volume slide, so its speed comes from memory; in extended mode that
        // is the slot shared with E and F.
        ch.porta_speed = (extended ? ch.memory_porta : ch.porta_speed_memory) * 4;
    } else {
        ch.tone_porta = 0;
    }
}

void setup_vibrato(MusicChannel& ch, uint8_t command, uint8_t info) {
    const uint8_t lo = info & 0xF;
    if (command == kH || command == kU) {
        set_oscillator(ch.vibrato_wave, info);
        // H counts depth in steps four times as large as U: H with low half 4 stores 16, U stores
        // 4. A zero low half keeps the earlier depth.
        if (lo != 0) ch.vibrato_depth_scaled = static_cast<uint8_t>(command == kH ? lo * 4 : lo);
        ch.vibrato = 1;
        ch.fine_vibrato = command == kU;
    } else if (command == kK && ch.slide_mode != VolumeSlide::cancelled) {
        ch.vibrato = 1;
    } else {
        ch.vibrato = 0;
    }
}

// The effect memories: a zero parameter takes the remembered one, another
// is remembered; then the effects that act on the whole song.
void recall_effect_memory(MusicState& s, ChannelMemory& mem, MusicChannel* ch, RowEntry& e) {
    if (!s.extended_mode) {
        if (ch != nullptr && uses_shared_memory(e.command)) {
            if (e.info != 0) ch->shared_memory = e.info; else e.info = ch->shared_memory;
        }
    } else if (uint8_t* slot = extended_memory(ch, mem, e.command)) {
        // The entry itself is changed, so every later step sees the recalled value; S00 can thus
        // repeat a note delay.
        if (e.info != 0) *slot = e.info; else e.info = *slot;
    }
    // Runs after the recall and without needing ch, so tempo, jumps and loops work from channels
    // that are not played. T and W have no slot above and keep their memories in global_effect.
    global_effect(s, mem, e.command, e.info);
}

// A note delay (SDx) keeps the entry for its tick; any other entry plays now.
void start_or_delay_note(MusicState& s, MusicChannel& ch, const RowEntry& e) {
    ch.note_on_row = e.note_present && e.note != kNoteNone;
    const bool delayed = e.command == kS && e.info >= 0xD1 && e.info <= 0xDF;
    // A delay with no note, instrument or volume to hold back is not stored. SD0 is outside the
    // range, so classic mode plays it at once.
    if (delayed && (e.note_present || e.instrument != 0 || e.volume_present)) {
        ch.delay_pending = 1;
        ch.delay_tick = e.info & 0xF;
        ch.delay_note = e.note;
        ch.delay_instrument = e.instrument;
        ch.delay_volume = e.volume;
        ch.delay_note_present = e.note_present;
        ch.delay_volume_present = e.volume_present;
    } else {
        trigger_note(s, ch, e);
    }
}

void setup_volume_slide(MusicChannel& ch, uint8_t command, uint8_t info, bool extended) {
    ch.slide_mode = VolumeSlide::none;
    ch.slide_amount = 0;
    if ((command != kD && command != kK && command != kL) || info == 0) return;
    if (extended) {
        slide_setup_extended(ch, info);
        return;
    }
    slide_setup_classic(ch, info);
    // A fine slide in classic K or L is marked cancelled, which makes setup_tone_porta and
    // setup_vibrato drop their half too: K3F neither slides nor vibrates.
    if (command != kD && ch.slide_mode == VolumeSlide::fine) ch.slide_mode = VolumeSlide::cancelled;
    if (command != kD && ch.slide_mode == VolumeSlide::every_tick) ch.slide_mode = VolumeSlide::later_ticks;
}

// Arpeggio, tremolo, tremor, retrigger, channel volume, the S commands and the filter.
void setup_channel_effects(const MusicState& s, MusicChannel& ch, uint8_t command, uint8_t info) {
    const bool extended = s.extended_mode != 0;
    uint8_t hi = info >> 4, lo = info & 0xF;
    ch.arpeggio = command == kJ;
    if (ch.arpeggio) ch.arpeggio_x = hi, ch.arpeggio_y = lo;

    ch.tremolo = command == kR;
    if (ch.tremolo) set_oscillator(ch.tremolo_wave, info);

    ch.tremor = command == kI;
    if (ch.tremor) {
        // Each half is stored plus one, so I31 gives 4 ticks on and 2 off, and neither phase can
        // be zero.
        ch.tremor_on_ticks = static_cast<uint8_t>(hi + 1);
        ch.tremor_off_ticks = static_cast<uint8_t>(lo + 1);
    }

    ch.retrig = command == kQ;
    if (ch.retrig) {
        ch.retrig_volume_code = hi;
        ch.retrig_interval = lo;
        if (!extended) {
            // The classic count carries on from row to row and steps here at once; in extended
            // mode a row with a note starts a fresh countdown instead of stepping.
            retrig_step_classic(ch);
        } else if (ch.note_on_row) {
            ch.retrig_countdown = lo;
        } else {
            retrig_step_extended(ch);
        }
    }

    if (extended && command == kM && info <= 64) ch.channel_volume = info;
    ch.channel_volume_slide = 0;
    if (extended && command == kN) {
        int32_t v = ch.channel_volume;
        ch.channel_volume_slide = volume_slide_step(info, v, 64, false);
        ch.channel_volume = static_cast<uint8_t>(v);
    }
    if (command == kS) special_command(s, ch, info);
    if (extended && command == kZ) filter_command(ch, info);
    // Set last, because the S and Z commands above can change reverse and filter_on.
    ch.slow_path = ch.reverse || ch.filter_on;
}

void apply_entry(MusicState& s, uint8_t mc, RowEntry e) {
    const uint8_t playback = s.channel_map[mc];
    MusicChannel* ch = playback < kMusicChannels ? &s.channels[playback] : nullptr;
    // Comes before the null check so that song-level commands of unmapped channels still run.
    if (e.command_present) recall_effect_memory(s, s.memories[mc], ch, e);
    if (ch == nullptr) return;
    // play_row can drop a command by clearing only the flag, so the leftover command byte must be
    // zeroed here.
    if (!e.command_present) e.command = 0, e.info = 0;

    const bool extended = s.extended_mode != 0;
    // The note comes first because restart_sample clears reverse, which an S9F in the same entry
    // then sets, and because later steps read note_on_row.
    start_or_delay_note(s, *ch, e);
    // Must precede the tone portamento and vibrato setup, which test slide_mode for cancelled.
    setup_volume_slide(*ch, e.command, e.info, extended);
    setup_porta(*ch, e.command, e.info);
    setup_tone_porta(*ch, e.command, e.info, extended);
    setup_vibrato(*ch, e.command, e.info);
    setup_channel_effects(s, *ch, e.command, e.info);
}

// An instrument number without a note: the channel takes the instrument's
// volume and tuning for its next note.
void take_instrument(const MusicState& s, MusicChannel& ch, uint8_t number) {
    const Instrument& inst = s.instruments[number - 1];
    // Only the index changes; ch.instrument still points at the sounding sample, which plays on.
    ch.instrument_index = number - 1;
    ch.volume = inst.default_volume;
    ch.c2_speed = inst.c2_speed;
}

void note_off(MusicChannel& ch) {
    ch.playing = 0;
    ch.restart = 1;
}

// A note with G or L on a playing channel: the note is where the slide goes;
// the sample plays on (in extended mode a number gives the volume).
void aim_tone_portamento(const MusicState& s, MusicChannel& ch, uint8_t number, bool numbered) {
    const uint32_t p = note_period(ch.note, ch.octave, ch.c2_speed);
    // A period of 0 leaves the earlier target in place.
    if (p != 0) ch.porta_target = p;
    if (s.extended_mode && numbered) {
        ch.instrument_index = number - 1;
        ch.volume = s.instruments[number - 1].default_volume;
    }
}

// The channel's instrument when it has samples to play, else null.
const Instrument* playable_instrument(const MusicState& s, const MusicChannel& ch) {
    if (ch.instrument_index < 0 || ch.instrument_index >= s.instrument_count) return nullptr;
    const Instrument& inst = s.instruments[ch.instrument_index];
    return inst.sample_data != nullptr ? &inst : nullptr;
}

// The sample from its start: the waves, the retrigger count, the direction
// and the filter's history start again with it.
void restart_sample(MusicChannel& ch, const Instrument& inst, bool numbered) {
    ch.position = 0;
    ch.fraction = 0;
    ch.playing = 1;
    ch.restart = 1;
    // Without an instrument number the note keeps the channel's current volume.
    if (numbered) ch.volume = inst.default_volume;
    restart_wave(ch.vibrato_wave);
    restart_wave(ch.tremolo_wave);
    ch.retrig_counter = 0;
    ch.reverse = 0;
    ch.filter_y1 = ch.filter_y2 = 0;
    if (ch.cutoff >= 127 && ch.resonance == 0) ch.filter_on = 0;
    // reverse was cleared just above, so the filter alone decides the path.
    ch.slow_path = ch.filter_on;
    // Points into the song's instrument table, so it holds only as long as that table does.
    ch.instrument = &inst;
}

// O: the note starts 256 samples per unit into the sample; an offset past
// its end ends the note (classic) or leaves it at the end (extended).
void apply_sample_offset(const MusicState& s, MusicChannel& ch, const Instrument& inst, const RowEntry& e) {
    if (!e.command_present || e.command != kO) return;
    // O00 reuses the last offset: after O10, which is 16 * 256 = 4096 frames, it starts at 4096
    // again.
    if (e.info != 0) ch.offset_memory = e.info;
    const uint32_t offset = static_cast<uint32_t>(ch.offset_memory) * 256;
    if (offset < inst.length) {
        ch.position = offset;
    } else if (s.extended_mode) {
        ch.position = inst.length;
    } else {
        ch.playing = 0;
    }
}

// A new note: the instrument (the one numbered, or the channel's), its
// period and step, and the sample from its start or its offset.
void start_new_note(const MusicState& s, MusicChannel& ch, const RowEntry& e, bool numbered) {
    if (numbered) ch.instrument_index = e.instrument - 1;
    const Instrument* inst = playable_instrument(s, ch);
    // Leaving here, or on a zero period below, keeps the old sample sounding, though the channel
    // has already taken the new note and instrument index.
    if (inst == nullptr) return;
    if (numbered) ch.c2_speed = inst->c2_speed;
    const uint32_t p = note_period(ch.note, ch.octave, ch.c2_speed);
    if (p == 0) return;
    ch.period = p;
    ch.step = period_to_step(p);
    if (ch.step != 0) {
        restart_sample(ch, *inst, numbered);
        apply_sample_offset(s, ch, *inst, e);
    }
    // With the target at the note's own period, a later slide has no distance to cover until a new
    // target is set.
    ch.porta_target = p;
}

}  // namespace

void retrig_step_classic(MusicChannel& ch) {
    if (ch.retrig_interval == 0 || ch.instrument == nullptr) return;
    // Tests before counting: with interval 3 after a fresh note, calls 1 to 3 only count, call 4
    // fires, and call 7 fires next.
    if (ch.retrig_counter >= ch.retrig_interval) {
        ch.retrig_counter = 0;
        retrig_fire(ch);
    }
    ++ch.retrig_counter;
}

void retrig_step_extended(MusicChannel& ch) {
    // Counts before testing, so a countdown of 3 fires on the third call, one call sooner than the
    // classic step.
    if (--ch.retrig_countdown <= 0) {
        ch.retrig_countdown = ch.retrig_interval;
        if (ch.instrument != nullptr) retrig_fire(ch);
    }
}

void trigger_note(MusicState& s, MusicChannel& ch, const RowEntry& e) {
    const bool numbered = valid_instrument(s, e.instrument);
    if (!e.note_present || e.note == kNoteNone) {
        if (numbered) take_instrument(s, ch, e.instrument);
    } else if (e.note == kNoteOff) {
        note_off(ch);
    } else {
        // The low half of the note byte is the semitone, capped at 11, and the high half the
        // octave: 0x4C becomes octave 4, semitone 11.
        ch.note = static_cast<uint8_t>((e.note & 0xF) < 11 ? (e.note & 0xF) : 11);
        ch.octave = e.note >> 4;
        const bool porta = e.command_present && (e.command == kG || e.command == kL);
        // With nothing playing there is no pitch to slide from, so the note starts normally even
        // with G or L.
        if (porta && ch.playing && ch.instrument != nullptr) {
            aim_tone_portamento(s, ch, e.instrument, numbered);
        } else {
            start_new_note(s, ch, e, numbered);
        }
    }
    // Applied last so that the volume column overrides the instrument's default; 255, the value
    // for no volume, fails the range test.
    if (e.volume_present && e.volume <= 64) ch.volume = e.volume;
}

void row_reset(MusicState& s) {
    for (int i = 0; i < s.channel_count; ++i) {
        MusicChannel& ch = s.channels[i];
        ch.slide_mode = VolumeSlide::none, ch.slide_amount = 0;
        ch.porta_command = ch.fine_porta_command = 0;
        // Needs the tone_porta flag of the row just ended, so it must stay before the line that
        // clears it.
        if (ch.glissando && ch.tone_porta && ch.period != 0) ch.period = glissando_round(ch.period, ch.c2_speed);
        ch.tone_porta = ch.vibrato = ch.arpeggio = ch.tremolo = ch.tremor = ch.retrig = 0;
        ch.cut_tick = -1;
        ch.delay_pending = 0;
        ch.channel_volume_slide = 0;
    }
    for (ChannelMemory& mem : s.memories) mem.tempo_slide = mem.global_volume_slide = 0;
}

void play_row(MusicState& s, int32_t pattern, int32_t row) {
    // Rows past 63 are empty: an extended pattern loop that ends on the last
    // row leaves its start at row 64, and a later loop may jump there.
    if (pattern < 0 || pattern >= kMaxPatterns || row < 0 || row >= kPatternRows) return;
    const Pattern& p = s.patterns[pattern];
    if (p.packed == nullptr) return;
    uint32_t offset = p.row_start[row];
    while (offset < p.packed_length) {
        uint8_t w = p.packed[offset++];
        // A zero byte ends the row. Otherwise the low five bits are the channel and the top three
        // tell which fields follow: 0xA3 is channel 3 with note, instrument, command and
        // parameter, but no volume.
        if (w == 0) break;
        uint8_t mc = w & 0x1F;
        bool note_present = (w & 0x20) != 0;
        bool volume_present = (w & 0x40) != 0;
        bool command_present = (w & 0x80) != 0;
        uint8_t note = kNoteNone, instrument = 0, volume = 255, command = 0, info = 0;
        if (note_present) note = p.packed[offset], instrument = p.packed[offset + 1], offset += 2;
        if (volume_present) volume = p.packed[offset++];
        if (command_present) command = p.packed[offset], info = p.packed[offset + 1], offset += 2;
        if (s.extended_mode) {
            if (command_present && command == kS) {
                // In extended mode SD0 discards the whole entry, its note included, while the
                // cases below lose only the command.
                if (info == 0xD0) continue;
                const bool fm_channel = (s.channel_settings[mc] & 0x7F) >= 16;
                if (info == 0xC0 || (info >= 0xA0 && info <= 0xAF && (fm_channel || info > 0xA7))) {
                    command_present = false;
                }
            }
            // Volumes from 0x80 to 0xC0 are dropped; others above 64 become 64, so 70 plays as 64,
            // and 255 passes through as no volume.
            if (volume_present && volume >= 0x80 && volume <= 0xC0) {
                volume_present = false;
            } else if (volume_present && volume > 64 && volume != 255) {
                volume = 64;
            }
        }
        apply_entry(s, mc, {note_present, note, instrument, volume_present, volume, command_present, command, info});
    }
}
