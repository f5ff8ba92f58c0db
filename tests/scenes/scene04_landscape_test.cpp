// Scene 4: the tables, the ray caster's edge cases, the darkening, the
// missing maps and the sound script.
#include "scenes/scene04_landscape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "scene_harness.h"
#include "scenes/scenes.h"

namespace {

// Shared by the expected heights and the expected sine table, so both are worked out from the same
// eight-digit constant.
constexpr double kTwoPi = 6.2831853;

// The height formula evaluated directly at one texel.
int32_t expected_height(int32_t x, int32_t y) {
    // Masking to 0..255 makes the angle periodic over the map. Negative indices such as 53 - 9 * y
    // wrap too.
    auto angle = [](int32_t i) { return (i & 255) * kTwoPi / 256; };
    // Each sine is rounded to float before it is widened. The final cast truncates, so a different
    // rounding here could move a height by one.
    auto s = [&](int32_t i) { return static_cast<long double>(static_cast<float>(std::sin(angle(i)))); };
    const double ax = angle(x), ay = angle(y);
    const long double a = static_cast<float>(0.55 - 0.3 * std::cos(ax));
    const long double b = static_cast<float>(0.22 * std::cos(2 * ax));
    const long double c = static_cast<float>(0.6 + 0.4 * std::cos(ay));
    // floor(v + 0.5) rounds to nearest for negative values too. The amplitude 1.5 * 1024 / kTwoPi
    // keeps d within -244..244.
    const int32_t d = static_cast<int32_t>(std::floor(1.5 * std::sin(ax) * 1024 / kTwoPi + 0.5));
    // 8 * y covers 2048 steps over 256 rows, two whole turns of 1024, so this wave meets itself at
    // the map's edge.
    const long double w = static_cast<float>(std::sin(((8 * y + d) & 1023) * kTwoPi / 1024));
    const long double v =
        static_cast<long double>(95.0f) *
            (b * c + a + static_cast<long double>(0.16f) * w + static_cast<long double>(0.07f) * s(3 * y + 5 * x) +
             static_cast<long double>(0.05f) * s(53 - 9 * y + 7 * x)) +
        static_cast<long double>(1.5f) * s(17 * y + 23 * x) * s(29 * y - 11 * x);
    // The terms add up to less than 130, so the upper clamp is never reached. The lower one guards
    // the small negative sums the ripples can give.
    const int32_t h = static_cast<int32_t>(v);
    return h < 0 ? 0 : (h > 255 ? 255 : h);
}

// Stands in for an allocator that is out of memory: each request fails, whatever its size.
void* refuse_allocation(size_t) { return nullptr; }

class LandscapeTest : public SceneTest {
protected:
    // Several tests stop after a single tick with the scene still under way, so it is abandoned
    // before the base class tears down.
    void TearDown() override {
        Landscape& l = landscape_state();
        abandon(l.timed);
        SceneTest::TearDown();
    }

    // Counts background 0 as a colour as well.
    static int distinct_colours() {
        std::set<uint8_t> seen(frame_buffer, frame_buffer + kFrameBytes);
        return static_cast<int>(seen.size());
    }
};

TEST_F(LandscapeTest, SineTableTruncatesTowardZero) {
    scene04_tick();
    const Landscape& l = landscape_state();
    for (int j = 0; j < kSineSteps; ++j) {
        ASSERT_EQ(l.sine_table[j], static_cast<int32_t>(std::trunc(std::sin(j * kTwoPi / 1024) * 16384))) << j;
    }
    EXPECT_EQ(l.sine_table[256], 16384);
    EXPECT_EQ(l.sine_table[768], -16384);
    EXPECT_EQ(l.sine_table[600], -8423);  // -8423.06 truncated, not floored
}

TEST_F(LandscapeTest, MapsFollowTheHeightAndSlopeFormulas) {
    scene04_tick();
    const Landscape& l = landscape_state();
    ASSERT_NE(l.height_map, nullptr);
    ASSERT_NE(l.slope_map, nullptr);
    // The four corners need neighbours from across the edge on both axes; the other samples lie
    // inside the map.
    const int32_t samples[][2] = {{0, 0}, {255, 0}, {0, 255}, {255, 255}, {17, 93}, {128, 64}, {201, 7}, {64, 190}};
    for (const auto& t : samples) {
        const int32_t x = t[0], y = t[1];
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(l.height_map[y * 256 + x], expected_height(x, y));
        // Slopes wrap around the map edges.
        auto slope = [](int32_t diff) { return std::max(-127, std::min(127, 10 * diff)); };
        // The slope map holds two values per texel, x first and then y. A height difference of 12
        // gives 120, while 13 or more is held at 127.
        EXPECT_EQ(l.slope_map[2 * (y * 256 + x)], slope(expected_height((x + 1) & 255, y) - expected_height((x - 1) & 255, y)));
        EXPECT_EQ(l.slope_map[2 * (y * 256 + x) + 1], slope(expected_height(x, (y + 1) & 255) - expected_height(x, (y - 1) & 255)));
    }
    // A rolling land, not a flat or saturated one.
    std::set<uint8_t> heights(l.height_map, l.height_map + kMapTexels);
    EXPECT_GT(heights.size(), 60u);
}

TEST_F(LandscapeTest, DarkenedLandIsSkippedWithoutCastingARay) {
    scene04_tick();
    // Each cast sample paints at least colour 1, so a cast frame is never all 0.
    EXPECT_EQ(draw_landscape(landscape_camera(18000)), 1);
    EXPECT_FALSE(frame_all_zero());
    for (uint32_t ms : {18500u, 20000u, 39000u}) {
        SCOPED_TRACE(ms);
        const LandscapeCamera cam = landscape_camera(ms);
        EXPECT_EQ(cam.daylight, 0);
        // Filling the frame with 7 first shows that the skipped draw clears it itself, rather than
        // leaving an already black frame.
        std::memset(frame_buffer, 7, kFrameBytes);
        EXPECT_EQ(draw_landscape(cam), 0);
        EXPECT_TRUE(frame_all_zero());
    }
    // The daylight falls linearly from 13 s to 18.5 s.
    EXPECT_EQ(landscape_camera(13000).daylight, 1000);
    // Half of the 5500 ms fall has passed here. At 18000 ms about 90 of 1000 is left, which is why
    // that frame is still cast.
    EXPECT_EQ(landscape_camera(15750).daylight, 500);
}

TEST_F(LandscapeTest, TexelAboveTheEyeFillsItsColumnFromRowZero) {
    scene04_tick();
    Landscape& l = landscape_state();
    // The tick has already generated the maps, so they can be overwritten in place. Flat slopes
    // give every texel the same shade.
    std::memset(l.height_map, 255, kMapTexels);
    std::memset(l.slope_map, 0, 2 * kMapTexels);
    ASSERT_EQ(draw_landscape(landscape_camera(1000)), 1);
    // The nearest slice hides everything: shade 170 at fade 252 gives k = 167,
    // colour 167 * 126 / 280 + 1.
    EXPECT_EQ(count_pixels(76), kFrameBytes);
    for (int32_t top : l.column_top) EXPECT_EQ(top, 0);
}

TEST_F(LandscapeTest, MapWrapsForCameraPositionsOffTheMap) {
    scene04_tick();
    // Camera Y passes below 0 after 19.2 s; draw it in full daylight.
    LandscapeCamera cam = landscape_camera(19300);
    // Without a negative Y the test would not exercise the wrap below the map.
    ASSERT_LT(cam.y, 0);
    // At 19.3 s the daylight is already 0, and the draw would return without casting a ray.
    cam.daylight = 1000;
    ASSERT_EQ(draw_landscape(cam), 1);
    const uint64_t picture = frame_hash();
    // Rules out a nearly uniform picture, which would match its shifted copies whatever the
    // wrapping did.
    EXPECT_GT(distinct_colours(), 20);

    LandscapeCamera shifted = cam;
    // Camera positions have 16 fraction bits, so this moves by 256 texels, exactly one map height.
    shifted.y += 256 << 16;
    draw_landscape(shifted);
    EXPECT_EQ(frame_hash(), picture);

    shifted = cam;
    // Two map widths the other way, to cover a shift of several periods and the opposite sign.
    shifted.x -= 512 << 16;
    draw_landscape(shifted);
    EXPECT_EQ(frame_hash(), picture);

    shifted = cam;
    // Three texels are not a whole period, so the picture must change. This shows that the equal
    // hashes above do not come from an ignored position.
    shifted.y += 3 << 16;
    draw_landscape(shifted);
    EXPECT_NE(frame_hash(), picture);
}

TEST_F(LandscapeTest, SceneClockRestartsAfterTheGeneration) {
    // Loading takes 40 ticks here; the scene must not count them.
    sound_call_hook() = [](const SoundCall& call) {
        // Other sound calls leave the clock alone, so the 40 ticks come from the load only.
        if (std::strcmp(call.operation, "load_sound") == 0) {
            for (int i = 0; i < 40; ++i) advance_scene_clock();
        }
    };
    const uint32_t start = scene_ticks();
    scene04_tick();
    // The tick count runs on through the restart; only the point from which elapsed time is
    // measured moves.
    EXPECT_EQ(scene_ticks(), start + 40);
    EXPECT_EQ(scene_elapsed(), 0u);
}

TEST_F(LandscapeTest, BreathSwellsAndFadesOut) {
    start_sound();
    int64_t id = -1;
    const int passes = run_scene(scene04_tick, 4000, [&](uint32_t) {
        // The id is taken at the first picture because the scene sets the field back to -1 when it
        // ends.
        if (id < 0) id = landscape_state().breath_sound;
    });
    // Ticks 0 to 2800, both included: 40 s at 70 ticks a second. The closing ramp of 3500 ms lasts
    // 245 ticks, so from 2556 it ends just about when the sound is freed.
    EXPECT_EQ(passes, 2801);
    ASSERT_GE(id, 0);
    const std::vector<RecordedCall> expected = {
        {"load_sound", "audios\\souffle.wav", {}, 0},
        {"play_sound_full", "", {id, 3, 0, 128}, 0},
        {"ramp_sound_volume", "", {id, 150, 4000}, 0},
        {"ramp_sound_volume", "", {id, 0, 3500}, 2556},  // first picture of the closing fade
        {"free_sound", "", {id}, 2800},
    };
    EXPECT_EQ(recorded_calls(), expected);
    EXPECT_EQ(landscape_state().height_map, nullptr);
    EXPECT_EQ(landscape_state().slope_map, nullptr);
    EXPECT_EQ(landscape_state().breath_sound, -1);
}

TEST_F(LandscapeTest, WithoutMapsTheSceneIsBlackWithTheBreath) {
    start_sound();
    // Must be set before the first tick, which is when the scene asks for its maps.
    set_scene_allocator(refuse_allocation);
    bool black = true;
    const int passes = run_scene(scene04_tick, 4000, [&](uint32_t) {
        const Palette& p = current_palette();
        // One lit picture or palette entry turns the flag false for the rest of the run.
        black = black && frame_all_zero() && std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == 0; });
    });
    // Losing the maps does not shorten the scene: the pass count equals that of the full run.
    EXPECT_EQ(passes, 2801);
    EXPECT_TRUE(black);
    std::vector<std::string> operations;
    for (const RecordedCall& c : recorded_calls()) operations.push_back(c.operation);
    // A single volume ramp is expected here, against two in the run with maps. Only the names are
    // compared, not levels or times.
    EXPECT_EQ(operations, (std::vector<std::string>{"load_sound", "play_sound_full", "ramp_sound_volume", "free_sound"}));
}

}  // namespace
