// The card's output on its way to the page: a ring the card fills as it
// plays and the page empties whenever the machine gives it the thread.
#pragma once

#include <cstddef>
#include <cstdint>

class BrowserSoundRing {
public:
    // Two seconds of sound at 22050 Hz: more than the machine plays between
    // two yields, whatever it computes meanwhile.
    static constexpr size_t kCapacity = 1 << 16;
    // Beyond the capacity the oldest samples are dropped (and counted).
    void push(const int16_t* samples, size_t count);
    // Moves up to `most` of the oldest samples to `out`; returns how many.
    size_t take(int16_t* out, size_t most);
    size_t size() const { return size_; }
    uint64_t dropped() const { return dropped_; }
    void clear();

private:
    int16_t ring_[kCapacity] = {};
    size_t head_ = 0;  // oldest sample held
    size_t size_ = 0;
    uint64_t dropped_ = 0;
};
