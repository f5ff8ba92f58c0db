// Where the sound card's output goes: the host gives the machine its sinks
// (a WAV file, the host's audio device, a test's capture).
#pragma once

#include <cstddef>
#include <cstdint>

class AudioOut {
public:
    virtual ~AudioOut() = default;
    // Samples the card has just played (22050 Hz, mono, signed 16-bit), in order.
    virtual void play(const int16_t* samples, size_t count) = 0;
};
