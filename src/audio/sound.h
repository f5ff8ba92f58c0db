// Sound effects: the table of 32 loaded samples, the four voices that play
// them at a variable pitch and volume, the preloaded names, and the sound
// operations the scenes call. Mono, integer arithmetic only.
#pragma once

#include <cstdint>

// Result codes of the public sound and music operations.
enum SoundStatus : int32_t {
    sound_ok = 0,
    sound_not_started = 1,     // the audio system is not started
    sound_failed = 2,          // out of memory, or any other failure
    sound_cannot_open = 3,     // the file could not be opened
    sound_bad_file = 4,        // not a supported kind, damaged or truncated
    sound_old_dsp = 5,         // the card's DSP is older than version 4
    sound_no_room = 6,         // a table is full, or a preload name is too long
    sound_no_sample = 7,       // id outside 0..31, or the slot is free
    sound_no_voice = 8,        // four protected voices play
};

// Codes of the loaders and of start_voice (load_wav returns them negated).
enum AudioError : int32_t {
    audio_ok = 0,
    audio_cannot_open = 1,
    audio_truncated = 2,
    audio_bad_format = 3,
    audio_out_of_memory = 4,
    audio_table_full = 5,
    audio_no_sample = 6,
    audio_no_voice = 7,
};

constexpr int kSampleSlots = 32;
constexpr int kVoices = 4;
constexpr int kPreloadEntries = 32;
constexpr int kPreloadNameSize = 64;

// Voice flags.
constexpr uint32_t kSoundLoop = 1u;       // wrap to the start at the end
constexpr uint32_t kSoundProtected = 2u;  // never stolen

// One sample of the table; free when data is null.
struct SampleSlot {
    int16_t* data = nullptr;   // signed 16-bit mono frames, owned by the slot
    uint32_t frame_count = 0;
    uint32_t unity_step = 0;   // 16.16 frames per output sample at pitch 256
    uint32_t rate = 0;         // Hz
    uint32_t bits = 0;         // 8 or 16, as in the file
};

struct Voice {
    int32_t sample_id = 0;
    uint32_t position = 0;      // integer frame index
    uint32_t fraction = 0;      // 16-bit fraction of the position
    int32_t active = 0;
    uint32_t flags = 0;         // kSoundLoop | kSoundProtected
    int32_t volume = 0;         // 16.16, 0x1000000 is unity
    int32_t volume_step = 0;    // 16.16 per output sample
    int32_t volume_ramp_left = 0;
    int32_t volume_target = 0;  // 0..256
    uint32_t sequence = 0;      // start counter; larger = started later
    int32_t pitch = 0;          // 8.8, 0x10000 plays at the sample's own rate
    int32_t pitch_step = 0;     // 8.8 per output sample
    int32_t pitch_ramp_left = 0;
    int32_t pitch_target = 0;   // 16..2048
    uint32_t step = 0;          // 16.16 frames per output sample
};

struct PreloadEntry {
    char name[kPreloadNameSize] = {};
    int32_t sample_id = 0;
    int32_t in_use = 0;
};

struct SoundInfo {
    uint32_t rate = 0;
    uint32_t bits = 0;
    uint32_t frame_count = 0;
    uint32_t duration_ms = 0;
};

// ---- public sound operations -------------------------------------------
// Before the audio system is started the loaders return -1, the play
// operations 1, the queries 0, and the rest do nothing.
int32_t load_sound(const char* path);        // id >= 0, or -SoundStatus
int32_t preload_sound(const char* path);     // id >= 0, or -SoundStatus
void free_sound(int32_t id);
int32_t play_sound(int32_t id);
int32_t play_sound_ex(int32_t id, uint32_t flags, int32_t volume);
int32_t play_sound_full(int32_t id, uint32_t flags, int32_t volume, int32_t pitch);
void stop_sound(int32_t id);
void stop_all_sounds();
void set_sound_volume(int32_t id, int32_t volume);
void ramp_sound_volume(int32_t id, int32_t volume, uint32_t ms);
int32_t sound_volume(int32_t id);
void set_sound_pitch(int32_t id, int32_t pitch);
void ramp_sound_pitch(int32_t id, int32_t pitch, uint32_t ms);
int32_t sound_pitch(int32_t id);
int32_t sound_playing(int32_t id);
uint32_t sound_position_ms(int32_t id);
int32_t voices_playing();
int32_t sound_info(int32_t id, SoundInfo* info);

// ---- used by the other audio modules -----------------------------------
int32_t to_sound_status(int32_t code);
uint32_t mix_rate();
void set_mix_rate(uint32_t rate);  // 0 selects 11025; forgets every slot
int32_t start_voice(int32_t id, uint32_t flags, int32_t volume, int32_t pitch);
void compute_voice_step(Voice& voice);
void mix_voices(int16_t* block, uint32_t count);
void stop_all_voices();
void free_sample(int32_t id);
void free_all_samples();
void preload_reset();
int name_equals_nocase(const char* a, const char* b);
// ms converted to output samples at the mix rate, without overflow.
uint32_t samples_of_ms(uint32_t ms);
// (n % rate) * 1000 / rate + (n / rate) * 1000; 0 when rate is 0.
uint32_t ms_of(uint32_t n, uint32_t rate);

// Direct access to the tables (the loader fills slots, the mixer plays the
// voices, tests look inside). Ids outside 0..31 give null.
SampleSlot* sample_slot(int32_t id);
Voice* voice_at(int index);                  // 0..3, else null
const PreloadEntry* preload_entry(int index);  // 0..preload_count-1, else null
int32_t preload_count();
uint32_t voice_sequence();
