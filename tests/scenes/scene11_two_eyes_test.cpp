// Scene 11: the beats with their volumes, the irises and their noise, the
// lids, the twitch on a beat, the flash, and the scene without its irises.
#include "scenes/scene11_two_eyes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "scenes/scenes.h"
#include "scene_sound_harness.h"
#include "video/draw.h"

namespace {

// Tests set this before installing refuse_after_first. It counts down on every request and goes
// below zero, so once one request is refused all later ones are too, until a test sets it again.
int allocations_before_refusal = 0;
void* refuse_after_first(size_t bytes) {
    return allocations_before_refusal-- > 0 ? std::malloc(bytes) : nullptr;
}

std::vector<uint8_t> frame_copy() { return std::vector<uint8_t>(frame_buffer, frame_buffer + kFrameBytes); }

// 256 noise values drawn from the generator, smoothed twice around the circle.
std::vector<int32_t> smoothed_noise(uint32_t& state) {
    // The state is taken by reference and advances by 256 draws, so a second call continues the
    // sequence instead of repeating it.
    std::vector<int32_t> n(256);
    for (int32_t& v : n) v = static_cast<int32_t>(next_draw(state, 64));
    for (int pass = 0; pass < 2; ++pass) {
        // The smoothing works in place, so the order matters: n[k - 1] already holds this pass's
        // value, n[k + 1] still the earlier one. Only the ends differ, as k = 0 reads the old
        // n[255] and k = 255 the new n[0]. A separate output buffer would give other numbers.
        for (int k = 0; k < 256; ++k) n[k] = (2 * n[k] + n[(k + 255) % 256] + n[(k + 1) % 256]) / 4;
    }
    return n;
}

// Reads relative to the centre of the 81 x 81 picture, so dx and y must stay within -40..40; (0,
// 0) is index 40 * 81 + 40 = 3280.
uint8_t iris_pixel(const Image& image, int32_t dx, int32_t y) { return image.pixels[(y + 40) * 81 + dx + 40]; }

class TwoEyesTest : public ShowSceneTest {
protected:
    void TearDown() override {
        TwoEyes& s = two_eyes_state();
        abandon(s.timed);
        ShowSceneTest::TearDown();
    }
};

TEST_F(TwoEyesTest, HeartBeatsEvery1600MsLouderEachTimeAndThePicturesDoNotNeedTheSample) {
    start_show_sound();
    const std::vector<uint64_t> with_sound = picture_hashes(scene11_tick);
    // The id is taken from the free_sound call because the run is already over here.
    const int32_t id = static_cast<int32_t>(calls_named("free_sound").at(0).args[0]);
    std::vector<RecordedCall> expected = {{"load_sound", "audios\\coeur.wav", {}, 0}};
    // The first step at or after each beat time: 1200, 2800, ..., 12400 ms.
    const uint32_t beat_ticks[8] = {84, 196, 308, 420, 532, 644, 756, 868};
    for (int k = 0; k < 8; ++k) expected.push_back({"play_sound_full", "", {id, 0, 200 + 8 * k, 128}, beat_ticks[k]});
    expected.push_back({"free_sound", "", {id}, 980});
    EXPECT_EQ(recorded_calls(), expected);
    // Eight beats from 1200 ms put the ninth at 1200 + 8 * 1600 = 14000 ms, which is tick 980,
    // where the scene ends, so it is never played.
    EXPECT_EQ(two_eyes_state().next_beat_ms, 14000);

    recorded_calls().clear();
    hide_sound_files();
    EXPECT_EQ(picture_hashes(scene11_tick), with_sound);
    EXPECT_EQ(recorded_calls().size(), 1u);
}

TEST_F(TwoEyesTest, EachIrisIsMadeFromItsOwnNoiseAndTheRightOneIsMirrored) {
    scene11_tick();
    const TwoEyes& s = two_eyes_state();
    ASSERT_EQ(s.irises_ready, 1);

    // Both irises draw from one generator state, the left first; swapping the next two calls would
    // exchange their noise.
    uint32_t state = 1616;
    const std::vector<int32_t> left_noise = smoothed_noise(state);
    const std::vector<int32_t> right_noise = smoothed_noise(state);
    struct Case {
        int32_t dx, y;
        int32_t angle;  // index into the noise
        int32_t ring;   // 0 inner, 1 outer, d for the rim (d > 36)
    };
    // The 256 angles start at +dx and pass through +y at 64, so (-9, -9), at 225 degrees, is index
    // 160. Its distance of 12.7 is still in the inner ring, while 20 is in the outer one.
    const Case cases[] = {
        {0, 0, 0, 0},    {10, 0, 0, 0},     {0, 20, 64, 1},  {-20, 0, 128, 1},
        {0, -20, 192, 1}, {-9, -9, 160, 0}, {38, 0, 0, 38},  {0, -40, 192, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.y);
        auto value = [&](const std::vector<int32_t>& noise) {
            // With noise 40 at d = 38: 20 + 20 + 8 = 48, then 2 * 48 / 5 = 19. At d = 40 the
            // product is 0 and the clamp lifts it to 1. The limits 1..62 keep left pixels in 2..63
            // and right ones in 65..126, clear of the transparent 0.
            int32_t v = noise[c.angle] / 2 + 20;
            if (c.ring >= 1) v += 8;
            if (c.ring > 36) v = (40 - c.ring) * v / 5;
            return std::clamp(v, 1, 62);
        };
        EXPECT_EQ(iris_pixel(s.iris_left, c.dx, c.y), 1 + value(left_noise));
        EXPECT_EQ(iris_pixel(s.iris_right, -c.dx, c.y), 64 + value(right_noise));
    }
    // Outside the disc the picture is transparent.
    for (const auto& p : {std::pair{40, 1}, std::pair{-29, 28}, std::pair{40, 40}}) {
        EXPECT_EQ(iris_pixel(s.iris_left, p.first, p.second), 0);
        EXPECT_EQ(iris_pixel(s.iris_right, p.first, p.second), 0);
    }
}

TEST_F(TwoEyesTest, LidsOpenWidestInTheMiddleAndCloseAtTheCorners) {
    struct Case {
        int32_t x;
        int32_t top, bottom;
    };
    const int32_t cx = 100, cy = 80;
    // Halfway to a corner, 46 of 92 columns, three quarters of the opening is left, cut to whole
    // rows: 25 of 34 above and 18 of 25 below. From 92 columns outward both lids return cy.
    const Case cases[] = {
        {cx, cy - 34, cy + 25},      {cx + 46, cy - 25, cy + 18}, {cx - 46, cy - 25, cy + 18},
        {cx + 90, cy - 1, cy},       {cx - 92, cy, cy},           {cx + 93, cy, cy},
        {cx - 200, cy, cy},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lid_top(c.x, cx, cy), c.top) << c.x;
        EXPECT_EQ(lid_bottom(c.x, cx, cy), c.bottom) << c.x;
    }
}

TEST_F(TwoEyesTest, EyeIsItsWhiteTheKeyedIrisThePupilTheHighlightAndTheLidCut) {
    Image iris;
    iris.width = iris.height = 81;
    // One flat colour makes every iris pixel recognisable. The iris centre falls on (124, 98), so
    // column 1, row 42 of the picture lands on (124 - 39, 98 + 2) = (85, 100).
    std::vector<uint8_t> pixels(81 * 81, 5);
    pixels[42 * 81 + 1] = 0;  // transparent: lands on (85, 100)
    iris.pixels = pixels.data();
    clear_frame(0);
    const int32_t cx = 150, cy = 100;
    draw_eye(cx, cy, iris, -1, 9, 24);
    const int32_t hx = cx - 26;  // the iris looks toward the left eye
    struct Case {
        int32_t x, y;
        int colour;
    };
    // Column 170: opening 68..123, white 24 * 976 / 3072 + 132 = 139.
    const Case cases[] = {
        {170, 67, 0},         {170, 68, 135},  // darker rows under the upper lid
        {170, 71, 138},       {170, 72, 139},   {170, 123, 139}, {170, 124, 0},
        {hx, cy - 2, 0},      {hx + 9, cy - 2, 0},  // pupil
        {hx + 10, cy - 2, 5},                       // iris beside it
        {cx - 15, cy - 14, 200},                    // highlight
        {160, 59, 0},         {84, 138, 0},     // iris square beyond the lids: cut
        {86, 100, 5},         {85, 100, 136},   // the white shows through the key
        {cx - 92, cy, 0},     {cx + 93, cy, 0}, // the corners have no opening
    };
    for (const Case& c : cases) EXPECT_EQ(pixel(c.x, c.y), c.colour) << c.x << ", " << c.y;
}

TEST_F(TwoEyesTest, BothEyesTwitchOnePixelRightOnOddBeatsAndLeftOnEvenOnes) {
    run_until(scene11_tick, 2);
    TwoEyes& s = two_eyes_state();
    for (int32_t beats_before : {0, 1, 4}) {
        SCOPED_TRACE(beats_before);
        const int32_t ms = 5000;
        s.beat_count = beats_before;
        // Makes the next draw play a beat, which raises beat_count before the direction is chosen:
        // 0 and 4 become odd and shift right, 1 becomes 2 and shifts left.
        s.next_beat_ms = ms;
        draw_two_eyes(ms);  // beats: since = 0
        const std::vector<uint8_t> twitched = frame_copy();
        // Moves the beat 70 ms back, when the twitch is over. Drawing at the same ms keeps
        // everything that follows the scene's time equal, so only the shift can differ.
        s.last_beat_ms = ms - 70;
        draw_two_eyes(ms);
        const std::vector<uint8_t> still = frame_copy();
        const int32_t shift = (beats_before + 1) % 2 ? 1 : -1;
        bool shifted = true;
        for (int32_t y = 0; y < 200; ++y) {
            // The outermost columns are left out because their shifted neighbour may lie off the
            // row.
            for (int32_t x = 1; x < 319; ++x) shifted &= twitched[y * 320 + x] == still[y * 320 + x - shift];
        }
        EXPECT_TRUE(shifted);
        EXPECT_FALSE(twitched == still);
    }
}

TEST_F(TwoEyesTest, WithoutAnIrisOnlyTheFlashesShowAndTheyLightTheBackground) {
    // Refusing both irises or just the second must end the same way: one iris alone does not count
    // as ready.
    for (int allowed : {0, 1}) {
        SCOPED_TRACE(allowed);
        allocations_before_refusal = allowed;
        set_scene_allocator(refuse_after_first);
        recorded_calls().clear();
        std::vector<std::vector<uint8_t>> flashes;
        bool black = true;
        run_scene(scene11_tick, 2000, [&](uint32_t elapsed) {
            // The frame holds only entry 0 throughout, so a flash can be seen only in the palette.
            // Entry 129 is sampled too, to show that the same amount is added beyond the
            // background.
            black &= frame_all_zero();
            if (elapsed == 196 || elapsed == 198 || elapsed == 308) {
                const Palette& p = current_palette();
                flashes.push_back({p[0], p[1], p[2], p[129 * 3]});
            }
        });
        EXPECT_TRUE(black);
        EXPECT_EQ(two_eyes_state().irises_ready, 0);
        EXPECT_EQ(two_eyes_state().beat_count, 8);
        // Beat 2 at 2800 ms: +14 for 200 ms; two steps later (28 ms) less;
        // beat 3 at 4400 ms: +17. Entry 129 is (7, 6, 7).
        const std::vector<std::vector<uint8_t>> expected = {{14, 14, 14, 21}, {12, 12, 12, 19}, {17, 17, 17, 24}};
        EXPECT_EQ(flashes, expected);
    }
}

TEST_F(TwoEyesTest, PaletteHoldsTheTwoIrisRampsTheWhitesAndTheHighlight) {
    Palette p{};
    build_two_eyes_palette(p);
    // Each row is an index followed by its red, green and blue. The black entries 0, 127, 160 and
    // 255 check that the ramps do not spill past their ends.
    const std::vector<std::vector<int>> entries = {
        {0, 0, 0, 0},      {1, 6, 3, 2},      {32, 32, 21, 16}, {63, 58, 40, 30}, {64, 3, 2, 6},
        {126, 30, 19, 51}, {127, 0, 0, 0},    {128, 6, 5, 6},   {159, 42, 39, 42}, {160, 0, 0, 0},
        {200, 60, 58, 62}, {255, 0, 0, 0},
    };
    for (const auto& e : entries) EXPECT_EQ(palette_entry(p, e[0]), (std::vector<int>{e[1], e[2], e[3]})) << e[0];
}

}  // namespace
