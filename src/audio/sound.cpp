// The sample table, the voices, the preload table and the sound operations.
// The block mixer that plays the voices is in mixer.cpp.
#include "audio/sound.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "audio/audio_engine.h"
#include "audio/wav.h"

namespace {

// Keeps the samples, voices and preloaded names in one static state and turns operations on a
// sound id into changes of the voices playing it. Public operations notify the observer first,
// then return early unless audio_started(), and only then touch the state. Loading yields an id,
// start_voice binds it to a voice, and later volume, pitch and stop calls reach each active voice
// with that id, while volume, pitch and position queries read the newest one. Code that sets a
// voice's pitch must also call compute_voice_step, because the playing speed is held separately in
// step.
struct SoundState {
    SampleSlot slots[kSampleSlots];
    Voice voices[kVoices];
    PreloadEntry preload[kPreloadEntries];
    int32_t preload_count = 0;
    uint32_t mix_rate = 11025;
    uint32_t voice_sequence = 0;
    SoundCallObserver observer = nullptr;
};

SoundState state;

// Takes at most four values, the number args is set up with; play_sound_full uses all four.
void notify(const char* operation, const char* path, std::initializer_list<int64_t> args) {
    if (!state.observer) return;
    SoundCall call{operation, path, {0, 0, 0, 0}, 0};
    for (int64_t a : args) call.args[call.arg_count++] = a;
    state.observer(call);
}

// A stopped voice keeps its old sample_id, so the id counts only while active is set.
bool is_voice_of(const Voice& v, int32_t id) { return v.active && v.sample_id == id; }

bool slot_loaded(int32_t id) { return id >= 0 && id < kSampleSlots && state.slots[id].data; }

// Among the voices of id, the one started last; null if none.
const Voice* newest_voice(int32_t id) {
    const Voice* best = nullptr;
    for (const Voice& v : state.voices) {
        if (is_voice_of(v, id) && (!best || v.sequence > best->sequence)) best = &v;
    }
    return best;
}

void stop_voices_of(int32_t id) {
    for (Voice& v : state.voices) {
        if (is_voice_of(v, id)) v.active = 0;
    }
}

// The first preload entry holding `id`, or null.
PreloadEntry* preload_of(int32_t id) {
    for (int32_t i = 0; i < state.preload_count; ++i) {
        if (state.preload[i].sample_id == id) return &state.preload[i];
    }
    return nullptr;
}

// Loader results are ids from 0 up or negated AudioError codes, and only the codes are translated:
// -5 (audio_table_full) becomes 5, then sound_no_room, and returns as -6.
int32_t load_status(int32_t r) { return r < 0 ? -to_sound_status(-r) : r; }

// Jumps to the new pitch and cancels a running ramp, which would otherwise go on moving it. The
// stored pitch is 8.8, so 512 becomes 0x20000.
void apply_pitch(int32_t id, int32_t pitch) {
    pitch = std::clamp(pitch, 16, 2048);
    for (Voice& v : state.voices) {
        if (!is_voice_of(v, id)) continue;
        v.pitch_step = 0;
        v.pitch_ramp_left = 0;
        v.pitch = pitch << 8;
        v.pitch_target = pitch;
        compute_voice_step(v);
    }
}

}  // namespace

// ---- internal operations ---------------------------------------------------

int32_t to_sound_status(int32_t code) {
    switch (code) {
        case audio_ok: return sound_ok;
        case audio_cannot_open: return sound_cannot_open;
        case audio_truncated: return sound_bad_file;
        case audio_bad_format: return sound_bad_file;
        case audio_table_full: return sound_no_room;
        case audio_no_sample: return sound_no_sample;
        case audio_no_voice: return sound_no_voice;
        default: return sound_failed;
    }
}

uint32_t mix_rate() { return state.mix_rate; }

void set_mix_rate(uint32_t rate) {
    state.mix_rate = rate ? rate : 11025;
    // The unity_step values in the slots belong to the old rate. Voices stop as well, since an
    // active voice must point to a loaded slot.
    for (SampleSlot& s : state.slots) s.data = nullptr;
    for (Voice& v : state.voices) v.active = 0;
}

uint32_t samples_of_ms(uint32_t ms) {
    // Whole seconds are split off because ms * rate passes 32 bits after about 389 seconds at
    // 11025 Hz. 2500 ms gives 2 * 11025 + 500 * 11025 / 1000 = 22050 + 5512 = 27562.
    return (ms / 1000u) * state.mix_rate + (ms % 1000u) * state.mix_rate / 1000u;
}

uint32_t ms_of(uint32_t n, uint32_t rate) {
    if (rate == 0) return 0;
    return (n % rate) * 1000u / rate + (n / rate) * 1000u;
}

void compute_voice_step(Voice& voice) {
    const uint32_t pitch = static_cast<uint32_t>(voice.pitch >> 8);
    // Needs sample_id and pitch already set. Pitch 0x20000 gives 512, and with a unity_step of
    // 0x10000 the result is 512 * 0x10000 >> 8 = 0x20000, two frames per output sample. A result
    // of 0 becomes 1, or the voice would never advance.
    uint32_t step = (pitch * state.slots[voice.sample_id].unity_step) >> 8;
    voice.step = step ? step : 1;
}

int32_t start_voice(int32_t id, uint32_t flags, int32_t volume, int32_t pitch) {
    if (!slot_loaded(id)) return audio_no_sample;
    Voice* chosen = nullptr;
    for (Voice& v : state.voices) {
        if (!v.active) {
            chosen = &v;
            break;
        }
    }
    // With no free voice, the oldest unprotected one is taken over: of sequences 4, 5, 6 and 7
    // with 4 protected, 5 gives way. The start fails only when all are protected.
    if (!chosen) {
        for (Voice& v : state.voices) {
            if (v.flags & kSoundProtected) continue;
            if (!chosen || v.sequence < chosen->sequence) chosen = &v;
        }
    }
    if (!chosen) return audio_no_voice;
    Voice& v = *chosen;
    v.sample_id = id;
    v.position = 0;
    v.fraction = 0;
    v.flags = flags & 3u;
    v.volume = std::clamp(volume, 0, 256) << 16;
    v.volume_step = 0;
    v.volume_ramp_left = 0;
    v.volume_target = std::clamp(volume, 0, 256);
    v.sequence = state.voice_sequence++;
    v.pitch = std::clamp(pitch, 16, 2048) << 8;
    v.pitch_step = 0;
    v.pitch_ramp_left = 0;
    v.pitch_target = std::clamp(pitch, 16, 2048);
    compute_voice_step(v);
    v.active = 1;
    return audio_ok;
}

void stop_all_voices() {
    for (Voice& v : state.voices) v.active = 0;
}

void free_sample(int32_t id) {
    if (!slot_loaded(id)) return;
    // Voices stop before the memory goes, so none is left pointing at it; the fresh SampleSlot
    // then marks the slot free.
    stop_voices_of(id);
    std::free(state.slots[id].data);
    state.slots[id] = SampleSlot{};
}

void free_all_samples() {
    stop_all_voices();
    // free_sample passes over empty slots. Preload entries keep their ids here, so without
    // preload_reset their names would still match emptied slots.
    for (int32_t id = 0; id < kSampleSlots; ++id) free_sample(id);
}

void preload_reset() { state.preload_count = 0; }

int name_equals_nocase(const char* a, const char* b) {
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    for (;; ++a, ++b) {
        // Only a to z are folded. Once the characters match, a zero in a means that b ends here
        // too.
        if (upper(*a) != upper(*b)) return 0;
        if (*a == 0) return 1;
    }
}

SampleSlot* sample_slot(int32_t id) {
    return (id >= 0 && id < kSampleSlots) ? &state.slots[id] : nullptr;
}

Voice* voice_at(int index) { return (index >= 0 && index < kVoices) ? &state.voices[index] : nullptr; }

const PreloadEntry* preload_entry(int index) {
    return (index >= 0 && index < state.preload_count) ? &state.preload[index] : nullptr;
}

int32_t preload_count() { return state.preload_count; }

uint32_t voice_sequence() { return state.voice_sequence; }

void set_sound_call_observer(SoundCallObserver observer) { state.observer = observer; }

// ---- public operations -------------------------------------------------------

int32_t load_sound(const char* path) {
    notify("load_sound", path, {});
    if (!audio_started()) return -1;
    for (int32_t i = 0; i < state.preload_count; ++i) {
        PreloadEntry& e = state.preload[i];
        // An entry can be claimed once until free_sound releases it; meanwhile the same name goes
        // to another matching entry or is read from the file into a new slot.
        if (!e.in_use && name_equals_nocase(e.name, path)) {
            e.in_use = 1;
            return e.sample_id;
        }
    }
    return load_status(load_wav(path));
}

int32_t preload_sound(const char* path) {
    notify("preload_sound", path, {});
    if (!audio_started()) return -1;
    // Both limits are tested before load_wav, so a refusal leaves no sample behind. A name may
    // have 63 characters, which with the closing zero fill the 64 that strcpy can use.
    if (state.preload_count == kPreloadEntries || std::strlen(path) >= kPreloadNameSize) {
        return -sound_no_room;
    }
    const int32_t id = load_wav(path);
    if (id < 0) return load_status(id);
    PreloadEntry& e = state.preload[state.preload_count++];
    std::strcpy(e.name, path);
    e.sample_id = id;
    e.in_use = 0;
    return id;
}

void free_sound(int32_t id) {
    notify("free_sound", nullptr, {id});
    if (!audio_started()) return;
    request_declick();
    // A preloaded sample stays in memory and is only released for the next load_sound of its name;
    // others are freed. An unknown id falls through to free_sample, which ignores it.
    if (PreloadEntry* e = preload_of(id)) {
        stop_voices_of(id);
        e->in_use = 0;
    } else {
        free_sample(id);
    }
}

int32_t play_sound(int32_t id) {
    notify("play_sound", nullptr, {id});
    if (!audio_started()) return sound_not_started;
    return to_sound_status(start_voice(id, 0, 256, 256));
}

int32_t play_sound_ex(int32_t id, uint32_t flags, int32_t volume) {
    notify("play_sound_ex", nullptr, {id, flags, volume});
    if (!audio_started()) return sound_not_started;
    return to_sound_status(start_voice(id, flags, volume, 256));
}

int32_t play_sound_full(int32_t id, uint32_t flags, int32_t volume, int32_t pitch) {
    notify("play_sound_full", nullptr, {id, flags, volume, pitch});
    if (!audio_started()) return sound_not_started;
    return to_sound_status(start_voice(id, flags, volume, pitch));
}

void stop_sound(int32_t id) {
    notify("stop_sound", nullptr, {id});
    if (!audio_started()) return;
    request_declick();
    stop_voices_of(id);
}

void stop_all_sounds() {
    notify("stop_all_sounds", nullptr, {});
    if (!audio_started()) return;
    request_declick();
    stop_all_voices();
}

void set_sound_volume(int32_t id, int32_t volume) {
    notify("set_sound_volume", nullptr, {id, volume});
    if (!audio_started()) return;
    volume = std::clamp(volume, 0, 256);
    // Volume 0 does not clear active here, whereas ramp_sound_volume to 0 in 0 ms does.
    for (Voice& v : state.voices) {
        if (!is_voice_of(v, id)) continue;
        v.volume_step = 0;
        v.volume_ramp_left = 0;
        v.volume = volume << 16;
        v.volume_target = volume;
    }
}

void ramp_sound_volume(int32_t id, int32_t volume, uint32_t ms) {
    notify("ramp_sound_volume", nullptr, {id, volume, ms});
    if (!audio_started()) return;
    volume = std::clamp(volume, 0, 256);
    const uint32_t n = samples_of_ms(ms);
    for (Voice& v : state.voices) {
        if (!is_voice_of(v, id)) continue;
        v.volume_target = volume;
        if (n == 0) {
            v.volume = volume << 16;
            v.volume_ramp_left = 0;
            v.volume_step = 0;
            if (volume == 0) v.active = 0;
        } else {
            // The 64-bit difference keeps its sign when divided by the unsigned count. Fading from
            // 256 to 0 in 11025 samples gives -16777216 / 11025 = -1521 per sample; all steps
            // together fall 8191 short, so volume_target keeps the exact end.
            const int64_t difference = static_cast<int64_t>(volume << 16) - v.volume;
            v.volume_step = static_cast<int32_t>(difference / static_cast<int64_t>(n));
            v.volume_ramp_left = static_cast<int32_t>(n);
        }
    }
}

int32_t sound_volume(int32_t id) {
    notify("sound_volume", nullptr, {id});
    if (!audio_started()) return 0;
    const Voice* v = newest_voice(id);
    return v ? (v->volume >> 16) : 0;
}

void set_sound_pitch(int32_t id, int32_t pitch) {
    notify("set_sound_pitch", nullptr, {id, pitch});
    if (!audio_started()) return;
    apply_pitch(id, pitch);
}

void ramp_sound_pitch(int32_t id, int32_t pitch, uint32_t ms) {
    notify("ramp_sound_pitch", nullptr, {id, pitch, ms});
    if (!audio_started()) return;
    pitch = std::clamp(pitch, 16, 2048);
    const uint32_t n = samples_of_ms(ms);
    if (n == 0) {
        apply_pitch(id, pitch);
        return;
    }
    for (Voice& v : state.voices) {
        if (!is_voice_of(v, id)) continue;
        v.pitch_target = pitch;
        const int64_t difference = static_cast<int64_t>(pitch << 8) - v.pitch;
        int32_t step = static_cast<int32_t>(difference / static_cast<int64_t>(n));
        // A slow ramp truncates to 0 and would never move: 256 to 257 over 11025 samples is 256 /
        // 11025. The smallest step, 1 or -1, is used instead.
        if (step == 0) step = (pitch << 8) > v.pitch ? 1 : -1;
        v.pitch_step = step;
        v.pitch_ramp_left = static_cast<int32_t>(n);
    }
}

int32_t sound_pitch(int32_t id) {
    notify("sound_pitch", nullptr, {id});
    if (!audio_started()) return 0;
    const Voice* v = newest_voice(id);
    return v ? (v->pitch >> 8) : 0;
}

int32_t sound_playing(int32_t id) {
    notify("sound_playing", nullptr, {id});
    if (!audio_started()) return 0;
    return newest_voice(id) ? 1 : 0;
}

uint32_t sound_position_ms(int32_t id) {
    notify("sound_position_ms", nullptr, {id});
    if (!audio_started()) return 0;
    if (!slot_loaded(id) || state.slots[id].rate == 0) return 0;
    const Voice* v = newest_voice(id);
    // Time is counted at the sample's own rate, so at pitch 512 it runs twice as fast as the
    // clock. No active voice gives 0.
    return ms_of(v ? v->position : 0, state.slots[id].rate);
}

int32_t voices_playing() {
    notify("voices_playing", nullptr, {});
    if (!audio_started()) return 0;
    int32_t n = 0;
    for (const Voice& v : state.voices) n += v.active ? 1 : 0;
    return n;
}

// info is written only when the result is sound_ok.
int32_t sound_info(int32_t id, SoundInfo* info) {
    notify("sound_info", nullptr, {id});
    if (!audio_started()) return sound_not_started;
    if (!slot_loaded(id)) return sound_no_sample;
    const SampleSlot& s = state.slots[id];
    info->rate = s.rate;
    info->bits = s.bits;
    info->frame_count = s.frame_count;
    info->duration_ms = ms_of(s.frame_count, s.rate);
    return sound_ok;
}
