// The block mixer: adds the active voices, resampled with linear
// interpolation, into a block of 16-bit samples that already holds the music.
// A fast run handles the steady case; ramps and sample ends go sample by
// sample.
#include <cstdint>

#include "audio/sound.h"

namespace {

constexpr int32_t kUnity = 0x1000000;

inline void add_saturated(int16_t& out, int32_t value) {
    int32_t s = out + value;
    if (s > 32767) s = 32767;
    if (s < -32768) s = -32768;
    out = static_cast<int16_t>(s);
}

// The frame at `position` interpolated towards the next one; at the last
// frame the next is the first for a looping sample and none for a one-shot.
inline int32_t frame_at(const int16_t* data, uint32_t length, uint32_t position, uint32_t fraction,
                        bool loop) {
    int32_t a = data[position];
    if (fraction != 0) {
        int32_t b = position + 1 < length ? data[position + 1] : (loop ? data[0] : a);
        a = a + ((static_cast<int32_t>(fraction >> 1) * (b - a)) >> 15);
    }
    return a;
}

inline int32_t apply_gain(int32_t a, int32_t volume) { return (a * (volume >> 9)) >> 15; }

inline void advance(uint32_t& position, uint32_t& fraction, uint32_t step) {
    fraction += step & 0xFFFF;
    position += (step >> 16) + (fraction >> 16);
    fraction &= 0xFFFF;
}

// The steady case: no ramp, inside the sample. Returns the next block index.
uint32_t fast_run(Voice& v, const SampleSlot& s, int16_t* block, uint32_t i, uint32_t count) {
    const int16_t* data = s.data;
    const uint32_t length = s.frame_count;
    const bool loop = v.flags & kSoundLoop;
    const bool unity = v.volume == kUnity;
    const int32_t volume = v.volume;
    const uint32_t step = v.step;
    uint32_t position = v.position;
    uint32_t fraction = v.fraction;
    while (i < count && position < length) {
        int32_t a = frame_at(data, length, position, fraction, loop);
        if (!unity) a = apply_gain(a, volume);
        add_saturated(block[i], a);
        ++i;
        advance(position, fraction, step);
    }
    v.position = position;
    v.fraction = fraction;
    return i;
}

// One output sample with the ramps and the end of the sample. Returns false
// when the voice ended in this sample.
bool single_sample(Voice& v, const SampleSlot& s, int16_t& out) {
    const bool loop = v.flags & kSoundLoop;
    if (v.position >= s.frame_count) {
        if (!loop) {
            v.active = 0;
            return false;
        }
        v.position %= s.frame_count;
    }
    int32_t a = frame_at(s.data, s.frame_count, v.position, v.fraction, loop);
    if (v.volume_ramp_left != 0 || v.volume != kUnity) a = apply_gain(a, v.volume);
    add_saturated(out, a);

    if (v.volume_ramp_left != 0) {
        v.volume += v.volume_step;
        if (--v.volume_ramp_left == 0) {
            v.volume = v.volume_target << 16;
            if (v.volume_target == 0) {
                v.active = 0;
                return false;
            }
        }
    }
    if (v.pitch_ramp_left != 0) {
        v.pitch += v.pitch_step;
        const int32_t target = v.pitch_target << 8;
        if (--v.pitch_ramp_left == 0) {
            v.pitch = target;
        } else if ((v.pitch_step > 0 && target <= v.pitch) || (v.pitch_step < 0 && target >= v.pitch)) {
            v.pitch_ramp_left = 0;
            v.pitch = target;
        }
        compute_voice_step(v);
    }
    advance(v.position, v.fraction, v.step);
    return true;
}

void mix_voice(Voice& v, int16_t* block, uint32_t count) {
    const SampleSlot& s = *sample_slot(v.sample_id);
    uint32_t i = 0;
    while (i < count) {
        if (v.volume_ramp_left == 0 && v.pitch_ramp_left == 0 && v.position < s.frame_count) {
            i = fast_run(v, s, block, i, count);
            if (i == count) return;
        }
        if (!single_sample(v, s, block[i])) return;
        ++i;
    }
}

}  // namespace

void mix_voices(int16_t* block, uint32_t count) {
    for (int n = 0; n < kVoices; ++n) {
        Voice& v = *voice_at(n);
        if (v.active) mix_voice(v, block, count);
    }
}
