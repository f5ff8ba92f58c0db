// Scene 6: the profile, the pan, the drum script, the shading at the screen
// edges and the shadow of a shape above the picture.
#include "scenes/scene06_hillside.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "scenes/scenes.h"
#include "scene_harness.h"
#include "video/draw.h"

namespace {

class HillsideTest : public SceneTest {
protected:
    void TearDown() override {
        abandon(hillside_state().timed);
        SceneTest::TearDown();
    }

    // Column tables for a plain ground rising to the right (ground 300 + x,
    // one unit per column, so every column is lit) without the shape.
    static Hillside& rising_ground() {
        Hillside& h = hillside_state();
        for (int32_t x = 0; x < 320; ++x) {
            h.ground[x] = 300 + x;
            h.ground_top[x] = 200 - h.ground[x] / 4;
            h.shape_top[x] = h.shape_bottom[x] = -1;
            h.has_shape[x] = 0;
        }
        return h;
    }
};

TEST_F(HillsideTest, ProfileSpansItsHillsAndHollows) {
    scene06_tick();
    const Hillside& h = hillside_state();
    const int16_t* low = std::min_element(h.profile, h.profile + kProfileLength);
    const int16_t* high = std::max_element(h.profile, h.profile + kProfileLength);
    EXPECT_EQ(*low, 236);
    EXPECT_EQ(*high, 648);
    EXPECT_EQ(high - h.profile, 546);  // the big hill
    EXPECT_EQ(low - h.profile, 761);   // the hollow after it

    const int32_t samples[][2] = {{0, 423}, {560, 643}, {760, 237}, {1290, 275}, {1302, 359}, {1499, 311}};
    for (const auto& s : samples) EXPECT_EQ(h.profile[s[0]], s[1]) << s[0];
}

TEST_F(HillsideTest, PanEasesOutAndStops) {
    const int32_t cases[][2] = {{0, 0}, {1000, 170}, {6500, 870}, {12000, 1154}, {13000, 1160}, {16000, 1160}};
    for (const auto& c : cases) EXPECT_EQ(pan_offset(c[0]), c[1]) << c[0];
}

TEST_F(HillsideTest, DrumBeatsEverySeventeenHundredMillisecondsRisingInPitch) {
    start_sound();
    std::vector<uint64_t> with_drum;
    int64_t id = -1;
    const int passes = run_scene(scene06_tick, 2000, [&](uint32_t) {
        if (id < 0) id = hillside_state().drum_sound;
        with_drum.push_back(frame_hash());
    });
    EXPECT_EQ(passes, 1121);
    ASSERT_GE(id, 0);

    std::vector<RecordedCall> expected = {{"load_sound", "audios\\peau.wav", {}, 0}};
    // Beats on the first pictures at or after 1800 ms, then 1700 ms after the
    // picture of the previous beat; none from 10500 ms.
    const uint32_t beat_ticks[] = {126, 246, 366, 486, 606, 726};
    const int64_t pitches[] = {159, 167, 176, 184, 193, 201};
    for (int i = 0; i < 6; ++i) expected.push_back({"play_sound_full", "", {id, 0, 140, pitches[i]}, beat_ticks[i]});
    expected.push_back({"free_sound", "", {id}, 1120});
    EXPECT_EQ(recorded_calls(), expected);

    // Without the drum the pictures are the same.
    audio_shutdown();
    std::vector<uint64_t> silent;
    run_scene(scene06_tick, 2000, [&](uint32_t) { silent.push_back(frame_hash()); });
    EXPECT_EQ(silent, with_drum);
}

TEST_F(HillsideTest, ColumnsAtTheScreenEdgesAreShadedFlat) {
    rising_ground();
    clear_frame(0);
    draw_hillside_ground();
    const Hillside& h = hillside_state();
    // Two rows below the top: lit colour 2 * tilt + 74 - 2, the tilt being the
    // rise over four columns (4) except where a neighbour is missing.
    const int32_t cases[][2] = {{0, 72}, {1, 72}, {2, 80}, {160, 80}, {317, 80}, {318, 72}, {319, 72}};
    for (const auto& c : cases) {
        const int32_t x = c[0];
        EXPECT_EQ(pixel(x, h.ground_top[x]), 118) << x;  // the lit top edge
        EXPECT_EQ(pixel(x, h.ground_top[x] + 2), c[1]) << x;
        EXPECT_EQ(pixel(x, h.ground_top[x] - 1), 0) << x;
    }
}

TEST_F(HillsideTest, ShapeAboveThePictureDrawsNothingButCastsItsShadow) {
    Hillside& h = rising_ground();
    clear_frame(0);
    draw_hillside_ground();
    const uint64_t without_shape = frame_hash();

    // A shape hanging wholly above row 0 over columns 200..219.
    for (int32_t x = 200; x < 220; ++x) {
        h.has_shape[x] = 1;
        h.shape_top[x] = -60;
        h.shape_bottom[x] = -10;
    }
    clear_frame(0);
    draw_hillside_ground();
    draw_hillside_shape();
    EXPECT_NE(frame_hash(), without_shape);
    for (int32_t x = 200; x < 220; ++x) {
        for (int32_t y = 0; y < h.ground_top[x]; ++y) ASSERT_EQ(pixel(x, y), 0) << x << "," << y;
    }
    // Its shadow line starts at (200 + 60) * 4 = 1040 and falls 4 per column:
    // the ground to its left is in shadow (top edge 22) until the line meets it.
    // Column x meets a line of 244 + 4x against ground 300 + x: lit up to 20.
    EXPECT_EQ(pixel(199, h.ground_top[199]), 22);
    EXPECT_EQ(pixel(21, h.ground_top[21]), 22);
    EXPECT_EQ(pixel(20, h.ground_top[20]), 118);
    EXPECT_EQ(pixel(220, h.ground_top[220]), 118);

    // Partly above the picture: the visible rows are drawn, the rim is not.
    for (int32_t x = 200; x < 220; ++x) {
        h.shape_top[x] = -5;
        h.shape_bottom[x] = 10;
    }
    clear_frame(0);
    draw_hillside_ground();
    draw_hillside_shape();
    for (int32_t y = 0; y <= 10; ++y) EXPECT_EQ(pixel(210, y), 2) << y;
    EXPECT_EQ(pixel(210, 11), 0);
}

TEST_F(HillsideTest, ShapeGlidesOnTheGroundThenRises) {
    scene06_tick();
    const Hillside& h = hillside_state();
    place_hillside_columns(0);
    // At the start it covers columns 20..139 and rests one row above the ground.
    for (int32_t x = 0; x < 320; ++x) {
        const bool covered = x >= 20 && x < 140;
        EXPECT_EQ(h.has_shape[x] != 0, covered) << x;
        if (covered) {
            EXPECT_EQ(h.shape_bottom[x], h.ground_top[x] - 1) << x;
            EXPECT_LE(h.shape_top[x], h.shape_bottom[x]) << x;
        } else {
            EXPECT_EQ(h.shape_top[x], -1) << x;
        }
    }
    // At 12.25 s its lowest row has left the picture, ground 141 rows deep at most.
    place_hillside_columns(12250);
    for (int32_t x = 0; x < 320; ++x) {
        if (h.has_shape[x]) {
            EXPECT_LT(h.shape_bottom[x], 16) << x;
        }
    }
}

}  // namespace
