// Inside the music: the module tables the loader fills, the per-channel
// state the player keeps, and the operations the loader, the player and the
// renderer share. Tests look in here too.
#pragma once

#include <cstdint>
#include <cstdio>

#include "audio/music.h"

constexpr int kMaxInstruments = 100;
constexpr int kMaxPatterns = 100;
constexpr int kMaxOrders = 256;
constexpr int kModuleChannels = 32;
constexpr int kMusicChannels = 16;
constexpr int kPatternRows = 64;
constexpr int kCrossfadeLength = 32;
constexpr int kRenderChunk = 512;

constexpr uint8_t kOrderSkip = 254;
constexpr uint8_t kOrderEnd = 255;
constexpr uint8_t kNoteNone = 255;
constexpr uint8_t kNoteOff = 254;

// All instruments of one module together may hold at most this many bytes
// of sample data; a header that declares more is treated as out of memory.
constexpr uint32_t kModuleSampleBudget = 16u << 20;

// Effect commands, 1..26 for the letters A..Z as stored in the pattern.
constexpr uint8_t command_of(char letter) { return static_cast<uint8_t>(letter - 'A' + 1); }

struct Instrument {
    uint8_t* sample_data = nullptr;  // unsigned 8-bit mono, 128 = zero level
    uint32_t length = 0;
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;           // exclusive
    uint32_t looped = 0;
    uint8_t default_volume = 0;      // 0..64
    uint32_t c2_speed = 8363;
};

struct Pattern {
    uint8_t* packed = nullptr;       // packed rows plus 8 zero bytes
    uint32_t packed_length = 0;
    uint32_t row_start[kPatternRows] = {};
};

// How a row's volume slide (D, and K and L) applies over the row's ticks.
enum class VolumeSlide : int32_t {
    none,
    fine,         // once, on the first tick
    every_tick,   // on every tick, the first included
    later_ticks,  // on the ticks after the first, and the first too with fast volume slides
    cancelled,    // a fine slide given with K or L in the classic mode: no slide, and
                  // neither the vibrato nor the tone portamento goes on
};

// A vibrato or a tremolo: a wave of 64 steps, how many steps it moves a
// tick and how deep it swings.
struct Oscillator {
    uint8_t speed = 0;
    uint8_t depth = 0;
    uint8_t position = 0;    // 0..63
    uint8_t waveform = 0;    // 0 sine, 1 ramp, 2 square, 3 random
    uint8_t keep_phase = 0;  // a new note goes on from where the wave is
};

struct MusicChannel {
    int32_t instrument_index = -1;
    const Instrument* instrument = nullptr;
    int32_t* volume_table = nullptr;  // sample byte -> output value, 256 entries
    uint32_t position = 0;
    uint32_t fraction = 0;
    uint32_t step = 0;
    uint8_t volume = 0;
    uint8_t final_volume = 0;
    uint8_t shared_memory = 0;
    VolumeSlide slide_mode = VolumeSlide::none;
    int32_t slide_amount = 0;
    int32_t playing = 0;
    uint32_t period = 0;
    uint8_t note = 0;
    uint8_t octave = 0;
    uint8_t porta_command = 0;
    int32_t porta_amount = 0;
    uint8_t fine_porta_command = 0;
    int32_t fine_porta_amount = 0;
    uint32_t porta_target = 0;
    uint8_t porta_speed_memory = 0;
    int32_t porta_speed = 0;
    int32_t tone_porta = 0;
    Oscillator vibrato_wave;
    int32_t vibrato = 0;  // on this row
    uint8_t arpeggio_x = 0;
    uint8_t arpeggio_y = 0;
    int32_t arpeggio = 0;
    uint8_t offset_memory = 0;
    uint32_t c2_speed = 8363;
    uint8_t fine_vibrato = 0;
    Oscillator tremolo_wave;
    int32_t tremolo = 0;  // on this row
    uint8_t tremor_on_ticks = 1;
    uint8_t tremor_off_ticks = 1;
    int32_t tremor_on_left = 0;
    int32_t tremor_off_left = 0;
    int32_t tremor_muted = 0;
    int32_t tremor = 0;
    uint8_t retrig_volume_code = 0;
    uint8_t retrig_interval = 0;
    int32_t retrig = 0;
    uint8_t retrig_counter = 0;
    int32_t glissando = 0;
    int32_t cut_tick = -1;
    int32_t delay_pending = 0;
    uint8_t delay_tick = 0;
    uint8_t delay_note = 0;
    uint8_t delay_instrument = 0;
    uint8_t delay_volume = 0;
    int32_t delay_note_present = 0;
    int32_t delay_volume_present = 0;
    uint8_t memory_volume_slide = 0;
    uint8_t memory_porta = 0;
    uint8_t memory_tremor = 0;
    uint8_t memory_arpeggio = 0;
    uint8_t memory_retrig = 0;
    uint8_t memory_channel_volume_slide = 0;
    uint8_t vibrato_depth_scaled = 0;
    uint8_t channel_volume = 64;
    int32_t channel_volume_slide = 0;
    int32_t tremolo_value = 0;
    int32_t retrig_countdown = 0;
    int32_t note_on_row = 0;
    int32_t reverse = 0;
    int32_t filter_on = 0;
    int32_t slow_path = 0;
    uint8_t cutoff = 127;
    uint8_t resonance = 0;
    uint8_t filter_lock = 0;
    int32_t filter_a0 = 0;
    int32_t filter_b0 = 0;
    int32_t filter_b1 = 0;
    int32_t filter_y1 = 0;
    int32_t filter_y2 = 0;
    int32_t gain = 0;
    int32_t restart = 0;
    int32_t ramp_start = 0;
    int32_t ramp_left = 0;
    int32_t last_gain = 0;
};

// Song-level effect state kept per module channel.
struct ChannelMemory {
    uint8_t s_memory = 0;
    uint8_t t_memory = 0;
    uint8_t w_memory = 0;
    int32_t tempo_slide = 0;
    int32_t global_volume_slide = 0;
    int32_t loop_row = 0;
    int32_t loop_count = 0;
};

// The one module and its player.
struct MusicState {
    // Module tables.
    Instrument instruments[kMaxInstruments];
    int32_t instrument_count = 0;
    Pattern patterns[kMaxPatterns];
    int32_t pattern_count = 0;
    uint8_t orders[kMaxOrders] = {};
    int32_t order_count = 0;
    uint8_t channel_map[kModuleChannels] = {};
    int32_t channel_count = 0;
    uint8_t channel_settings[kModuleChannels] = {};
    int32_t signed_samples = 0;
    int32_t extended_mode = 0;
    int32_t fast_volume_slides = 0;
    int32_t period_shift = 0;
    uint8_t initial_global_volume = 0;
    int32_t speed = 6;
    int32_t tempo = 125;
    uint8_t master_volume = 0;
    int32_t mode_override = 0;
    int32_t read_failed = 0;
    int32_t module_loaded = 0;
    ModuleLoadHook load_hook = nullptr;
    uint32_t sample_bytes = 0;  // sample data held by the instruments

    // Player.
    int32_t module_playing = 0;
    int32_t module_paused = 0;
    int32_t module_looped = 0;
    uint32_t module_rate = 11025;
    int32_t order_position = 0;
    int32_t current_row = 0;
    int32_t current_pattern = 0;
    int32_t global_volume = 0;
    int32_t music_volume = 127;
    int32_t ramp_from = 127;
    int32_t ramp_to = 127;
    uint32_t ramp_elapsed = 0;
    uint32_t ramp_length = 0;
    int32_t ticks_left = 0;
    int32_t tick_index = 0;
    uint32_t samples_per_tick = 1;
    uint32_t samples_left_in_tick = 0;
    int32_t jump_pending = 0;
    int32_t jump_order = 0;
    int32_t break_pending = 0;
    int32_t break_row = 0;
    int32_t loop_pending = 0;
    int32_t loop_target_row = 0;
    int32_t loop_counter = 0;
    int32_t pattern_delay = 0;
    int32_t extra_ticks = 0;
    uint32_t random_seed = 12345;

    MusicChannel channels[kMusicChannels];
    ChannelMemory memories[kModuleChannels];
    int32_t volume_tables[kMusicChannels][256] = {};

    MusicState() {
        for (int i = 0; i < kMusicChannels; ++i) channels[i].volume_table = volume_tables[i];
    }
    MusicState(const MusicState&) = delete;
    MusicState& operator=(const MusicState&) = delete;
};

MusicState& music_state();

// ---- loader -----------------------------------------------------------------
// load_module on an open file (steps after the open); the caller closes it.
int32_t load_module_from(std::FILE* file);
uint8_t read_u8(std::FILE* file);
uint16_t read_u16(std::FILE* file);
uint32_t read_u32(std::FILE* file);

// ---- player -----------------------------------------------------------------
void song_start();
void do_tick();
void channel_reset(MusicChannel& ch);
void memory_reset();
void set_music_volume(int32_t percent, uint32_t ms);

uint32_t muldiv(uint32_t a, uint32_t b, uint32_t c);
int32_t smuldiv(int32_t a, uint32_t b, uint32_t c);
uint32_t note_period(uint32_t note, uint32_t octave, uint32_t c2);
uint32_t snap_period(uint32_t p);
uint32_t period_to_step(uint32_t p);
int32_t wave_classic(uint32_t waveform, uint32_t position);
int32_t wave_extended(uint32_t waveform, uint32_t position);
// An oscillator's speed from an info byte's high nibble and its depth from
// the low one; a zero nibble keeps what was there.
void set_oscillator(Oscillator& wave, uint8_t info);
// S3x and S4x: the waveform from bits 0-1, whether notes keep its phase from bit 2.
void choose_waveform(Oscillator& wave, uint8_t code);
// A new note starts the wave again unless it keeps its phase.
void restart_wave(Oscillator& wave);
// One tick of the wave.
void advance_wave(Oscillator& wave);
void compute_filter(MusicChannel& ch);
uint32_t glissando_round(uint32_t p, uint32_t c2);
void period_up(MusicChannel& ch, int32_t amount);
void period_down(MusicChannel& ch, int32_t amount);
void tone_porta_step(MusicChannel& ch);

// ---- rows and effects -----------------------------------------------------
void row_reset(MusicState& s);
void play_row(MusicState& s, int32_t pattern, int32_t row);
// One channel's entry of a pattern row, as read from the packed pattern.
struct RowEntry {
    bool note_present = false;
    uint8_t note = 0;
    uint8_t instrument = 0;
    bool volume_present = false;
    uint8_t volume = 0;
    bool command_present = false;
    uint8_t command = 0;
    uint8_t info = 0;
};
// Starts, stops or retunes the channel's note and sets its volume as the entry says.
void trigger_note(MusicState& s, MusicChannel& ch, const RowEntry& entry);
void retrig_step_classic(MusicChannel& ch);
void retrig_step_extended(MusicChannel& ch);

// ---- renderer ---------------------------------------------------------------
struct WrappedPosition {
    uint32_t position;
    bool ended;
};
WrappedPosition wrap_position(const Instrument& instrument, uint32_t pos);
bool has_valid_loop(const Instrument& instrument);
int32_t channel_output_now(const MusicChannel& ch);
void render_channel(MusicChannel& ch, int32_t* acc, uint32_t m);
int32_t render_one(MusicChannel& ch);
