// The gentle limiter judged by the flash analyser: what flashes goes down to
// three a second, what is slow passes unchanged.
#include "gentle/gentle.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "flash_analysis.h"

namespace {

constexpr int kW = 320;
constexpr int kH = 200;
// Both the analyser's rate and the painters' clock: kFps pictures make one second, so 3 * kFps is
// a run of three seconds.
constexpr int kFps = 70;

using Painter = std::function<uint32_t(int frame, int x, int y)>;

// What one run showed: the worst one-second flash counts measured on the limiter's output, and the
// last picture it gave out.
struct Outcome {
    uint32_t general = 0;
    uint32_t red = 0;
    bool unchanged = true;  // every picture came out as it went in
    std::vector<uint32_t> last;
};

// Paints each picture, lets the limiter rewrite it in place, and feeds the result to the analyser.
// The counts therefore describe what a viewer would see after limiting, not what was painted.
Outcome run_through_limiter(int frames, const Painter& paint) {
    GentleLimiter limiter(kW * kH);
    flashes::FlashAnalyser analyser(kW, kH, kFps);
    std::vector<uint32_t> picture(kW * kH);
    std::vector<uint8_t> rgb(kW * kH * 3);
    Outcome run;
    for (int f = 0; f < frames; ++f) {
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) picture[y * kW + x] = paint(f, x, y);
        }
        // limit() works on the picture's own memory, so what was asked for has to be copied first
        // or there would be nothing to compare with.
        const std::vector<uint32_t> asked = picture;
        // The return value must agree with the pixels: true exactly when the picture is left as it
        // was, false when at least one pixel changed.
        const bool as_asked = limiter.limit(picture.data());
        EXPECT_EQ(as_asked, picture == asked) << "picture " << f;
        run.unchanged = run.unchanged && picture == asked;
        // Pixels are 0xRRGGBB in one word, while the analyser takes three bytes a pixel, red
        // first. The casts keep the low byte after each shift.
        for (int i = 0; i < kW * kH; ++i) {
            rgb[3 * i] = static_cast<uint8_t>(picture[i] >> 16);
            rgb[3 * i + 1] = static_cast<uint8_t>(picture[i] >> 8);
            rgb[3 * i + 2] = static_cast<uint8_t>(picture[i]);
        }
        analyser.add_frame(rgb.data());
    }
    run.general = analyser.worst_window(flashes::Kind::general, nullptr);
    run.red = analyser.worst_window(flashes::Kind::red, nullptr);
    run.last = picture;
    return run;
}

// Counts half cycles since the start and shows `on` in the even ones. At 10 Hz picture 3 gives 60
// / 70, so 0 and `on`; picture 4 gives 80 / 70, so 1 and `off`. At 35 Hz the colour changes with
// each picture.
Painter square_wave(double hz, uint32_t on, uint32_t off) {
    return [=](int f, int, int) { return static_cast<int>(f * hz * 2 / kFps) % 2 == 0 ? on : off; };
}

// Repeats v in the three colour bytes: 150 becomes 0x969696. v must be within 0 to 255, or it
// carries into the next byte.
uint32_t grey(int v) { return static_cast<uint32_t>(v * 0x010101); }

TEST(GentleLimiter, BringsFlashingDownToThreeASecond) {
    struct Case {
        const char* what;
        Painter paint;
    };
    // In the last case x / 160 is 0 on the left half and 1 on the right, so the halves swap black
    // and white while the mean light of the screen stays the same. A limiter that looked only at
    // the mean would miss it.
    const Case cases[] = {
        {"black and white at 10 Hz", square_wave(10, 0xFFFFFF, 0)},
        {"black and white at 35 Hz", square_wave(35, 0xFFFFFF, 0)},
        {"black and white at 4 Hz", square_wave(4, 0xFFFFFF, 0)},
        {"red and black at 10 Hz", square_wave(10, 0xFF0000, 0)},
        {"red and white at 10 Hz", square_wave(10, 0xFF0000, 0xFFFFFF)},
        {"dark grey and mid grey at 10 Hz", square_wave(10, grey(150), grey(40))},
        {"halves in opposition at 10 Hz",
         [](int f, int x, int) { return (static_cast<int>(f * 20 / kFps) + x / 160) % 2 ? 0xFFFFFFu : 0u; }},
    };
    for (const Case& c : cases) {
        const Outcome run = run_through_limiter(3 * kFps, c.paint);
        EXPECT_LE(run.general, 3u) << c.what;
        EXPECT_LE(run.red, 3u) << c.what;
    }
    // The analyser sees them flash without the limiter.
    flashes::FlashAnalyser bare(kW, kH, kFps);
    std::vector<uint8_t> white(kW * kH * 3, 255);
    std::vector<uint8_t> black(kW * kH * 3, 0);
    // The colour changes at pictures 4, 8 and so on up to 68: 17 changes in the second, which make
    // 8 whole flashes.
    for (int f = 0; f < kFps; ++f) bare.add_frame((f / 4) % 2 ? white.data() : black.data());
    EXPECT_GE(bare.worst_window(flashes::Kind::general, nullptr), 8u);
}

TEST(GentleLimiter, LetsSlowChangesAndStillPicturesThrough) {
    struct Case {
        const char* what;
        Painter paint;
    };
    // Each moving case changes a channel by at most one step a picture. The red pulse falls from
    // 200 to 0 at picture 200 and has climbed back to 79 when the 280 pictures end.
    const Case cases[] = {
        {"a still picture", [](int, int x, int y) { return static_cast<uint32_t>(x * 0x10203 + y * 0x30201) & 0xFFFFFF; }},
        {"a fade from black to white, a byte a picture", [](int f, int, int) { return grey(std::min(255, f)); }},
        {"a fade to black, a byte a picture", [](int f, int, int) { return grey(std::max(0, 255 - f)); }},
        {"a slow red pulse", [](int f, int, int) { return static_cast<uint32_t>(std::abs(f % 400 - 200)) << 16; }},
    };
    for (const Case& c : cases) {
        const Outcome run = run_through_limiter(4 * kFps, c.paint);
        EXPECT_TRUE(run.unchanged) << c.what;
    }
}

TEST(GentleLimiter, ReachesAStepsColourAndStaysThere) {
    // Black, then from the second picture on a colour the limiter must walk to.
    const uint32_t colour = 0xC08040;
    // Four pictures after the step the colour must be on its way: no longer black, not yet there.
    const Outcome early = run_through_limiter(5, [&](int f, int, int) { return f == 0 ? 0u : colour; });
    EXPECT_NE(early.last[0], colour);
    EXPECT_NE(early.last[0], 0u);
    const Outcome late = run_through_limiter(3 * kFps, [&](int f, int, int) { return f == 0 ? 0u : colour; });
    EXPECT_EQ(late.last[0], colour);
    // The first and the last pixel are both looked at, so a limiter that stopped short of the
    // picture's end would fail.
    EXPECT_EQ(late.last[kW * kH - 1], colour);
}

}  // namespace
