// Gentle presentation: limits how fast each pixel of the pictures shown may
// brighten or darken, so that no part of the screen flashes more than three
// times a second, however the show draws. Each pixel moves from the colour
// it shows toward the colour the show asks for, on the straight line between
// them in linear light, by at most a tenth of a flash's change of relative
// luminance (0.1) and of red value (20) a picture: each change of a flash
// takes ten pictures or more (rounding to bytes cannot shorten it by one), so
// eight changes, four flashes, need more than the 70 pictures of a second. A
// slower change passes unchanged: a fade of one byte a picture, except in
// the brightest reds, where one byte is more than a tenth of the red change.
//
// Pictures are 32-bit pixels 0x00RRGGBB (the fourth byte is kept). The
// arithmetic is single-precision and the same everywhere, so a recording
// made through it is the same bytes on every machine.
#pragma once

#include <cstdint>
#include <vector>

class GentleLimiter {
public:
    explicit GentleLimiter(int pixels);

    // Changes `pixels` (the picture the show asks for) in place into the
    // picture to show after the previous one; the first passes unchanged.
    // True when it came out as asked (the limiter is at rest).
    bool limit(uint32_t* pixels);

private:
    struct Linear {
        float r, g, b;
    };
    int pixels_;
    bool started_ = false;
    std::vector<Linear> shown_;      // the colour each pixel shows, linear
    std::vector<uint32_t> asked_;    // the colour last asked for, and
    std::vector<uint32_t> showing_;  // the pixel shown for it, once they are alike
};

// The most a pixel's relative luminance and red value move in one picture.
constexpr float kGentleLuminanceStep = 0.1f / 10;
constexpr float kGentleRedStep = 20.0f / 10;
