// The flash analyser on made pictures: what it counts per second of them.
#include "flash_analysis.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using flashes::FlashAnalyser;
using flashes::Kind;

constexpr int kW = 320;
constexpr int kH = 200;
constexpr int kFps = 70;

struct Rgb {
    uint8_t r, g, b;
};

// Runs `frames` pictures; `colour(frame, x, y)` paints each pixel.
FlashAnalyser analyse(int frames, const std::function<Rgb(int, int, int)>& colour) {
    FlashAnalyser a(kW, kH, kFps);
    std::vector<uint8_t> picture(kW * kH * 3);
    for (int f = 0; f < frames; ++f) {
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const Rgb c = colour(f, x, y);
                uint8_t* p = &picture[(y * kW + x) * 3];
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        }
        a.add_frame(picture.data());
    }
    return a;
}

// A square wave between two colours, `hz` cycles a second, over the part of
// the screen `inside` picks.
std::function<Rgb(int, int, int)> alternate(double hz, Rgb on, Rgb off, std::function<bool(int, int)> inside) {
    return [=](int f, int x, int y) {
        const bool first_half = static_cast<int>(f * hz * 2 / kFps) % 2 == 0;
        return inside(x, y) && first_half ? on : off;
    };
}

bool everywhere(int, int) { return true; }

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};

struct Case {
    const char* what;
    double hz;
    Rgb on, off;
    double share;  // of the screen's width, the full height
    uint32_t general, red;  // worst flashes in a second
};

TEST(FlashAnalyser, CountsLargeAlternationsAndNothingSmallOrSlight) {
    const Case cases[] = {
        {"black and white at 10 Hz", 10, kWhite, kBlack, 1.0, 10, 0},
        {"black and white at 3 Hz", 3, kWhite, kBlack, 1.0, 3, 0},
        {"black and white at 10 Hz on a third", 10, kWhite, kBlack, 1.0 / 3, 10, 0},
        {"black and white at 10 Hz on a fifth", 10, kWhite, kBlack, 0.2, 0, 0},
        {"red and black at 5 Hz", 5, kRed, kBlack, 1.0, 5, 5},
        {"a 0.05 change at 10 Hz", 10, Rgb{70, 70, 70}, Rgb{55, 55, 55}, 1.0, 0, 0},
        {"light grey and white (darker above 0.8)", 10, kWhite, Rgb{235, 235, 235}, 1.0, 0, 0},
    };
    for (const Case& c : cases) {
        const int edge = static_cast<int>(c.share * kW);
        const FlashAnalyser a = analyse(3 * kFps, alternate(c.hz, c.on, c.off, [=](int x, int) { return x < edge; }));
        EXPECT_EQ(a.worst_window(Kind::general, nullptr), c.general) << c.what;
        EXPECT_EQ(a.worst_window(Kind::red, nullptr), c.red) << c.what;
    }
}

TEST(FlashAnalyser, CountsAFadeThatTakesManyFramesOnce) {
    // Black to white and back over half a second each: one flash a second.
    const FlashAnalyser a = analyse(2 * kFps, [](int f, int, int) {
        const int step = f % kFps < kFps / 2 ? f % kFps : kFps - f % kFps;
        const auto v = static_cast<uint8_t>(step * 255 / (kFps / 2));
        return Rgb{v, v, v};
    });
    EXPECT_EQ(a.transitions_in(Kind::general, 0, kFps), 2u);
    EXPECT_EQ(a.transitions_in(Kind::general, kFps, kFps), 2u);
    EXPECT_EQ(a.worst_window(Kind::general, nullptr), 1u);
}

TEST(FlashAnalyser, DoesNotCountAFineTextureTremblingInPlace) {
    // Stripes four pixels wide shifting back and forth at 10 Hz: every pixel
    // changes, no part's light does.
    const FlashAnalyser a = analyse(2 * kFps, [](int f, int x, int) {
        const int shift = static_cast<int>(f * 20 / kFps) % 2 * 4;
        return (x + shift) / 4 % 2 ? kWhite : kBlack;
    });
    EXPECT_EQ(a.worst_window(Kind::general, nullptr), 0u);
}

TEST(FlashAnalyser, PlacesEachTransitionInItsSecond) {
    const FlashAnalyser a = analyse(3 * kFps, alternate(10, kWhite, kBlack, everywhere));
    EXPECT_EQ(a.transitions_in(Kind::general, 0, kFps), 19u);  // the first picture is no change
    EXPECT_EQ(a.transitions_in(Kind::general, kFps, kFps), 20u);
    uint32_t at = 99;
    EXPECT_EQ(a.worst_window(Kind::general, &at), 10u);
    EXPECT_LT(at, static_cast<uint32_t>(kFps));
}

}  // namespace
