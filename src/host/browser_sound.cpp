/*
 * Keeps samples in a fixed ring, written at the tail and read from the head, with the held count
 * telling full from empty.
 */
#include "host/browser_sound.h"

#include <algorithm>

void BrowserSoundRing::push(const int16_t* samples, size_t count) {
    if (count > kCapacity) {
        dropped_ += count - kCapacity;
        samples += count - kCapacity;
        count = kCapacity;
    }
    // Room is made before copying: with 65000 held and 1000 pushed, the head moves on by 464.
    const size_t overflow = size_ + count > kCapacity ? size_ + count - kCapacity : 0;
    head_ = (head_ + overflow) % kCapacity;
    size_ -= overflow;
    dropped_ += overflow;
    size_t tail = (head_ + size_) % kCapacity;
    while (count > 0) {
        // A copy stops at the array's end, and the loop carries on from index 0.
        const size_t run = std::min(count, kCapacity - tail);
        std::copy(samples, samples + run, ring_ + tail);
        samples += run;
        count -= run;
        size_ += run;
        tail = (tail + run) % kCapacity;
    }
}

size_t BrowserSoundRing::take(int16_t* out, size_t most) {
    const size_t n = std::min(most, size_);
    size_t left = n;
    while (left > 0) {
        const size_t run = std::min(left, kCapacity - head_);
        std::copy(ring_ + head_, ring_ + head_ + run, out);
        out += run;
        left -= run;
        head_ = (head_ + run) % kCapacity;
        size_ -= run;
    }
    return n;
}

// The dropped count survives a clear.
void BrowserSoundRing::clear() {
    head_ = 0;
    size_ = 0;
}
