// Scene 1: the dust and its re-entry, the point's envelope and shape, the
// three chimes, the palette and its fade, and the scene without its sample.
#include "scenes/scene01_point_of_light.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "audio/music.h"
#include "scenes/scenes.h"
#include "scene_sound_harness.h"
#include "video/draw.h"

namespace {

// Palette indices of the point's glow (the dust uses 64..79).
int count_glow_pixels() {
    int n = 0;
    for (int i = 0; i < kFrameBytes; ++i) n += frame_buffer[i] >= 1 && frame_buffer[i] <= 63;
    return n;
}

class PointOfLightTest : public ShowSceneTest {
protected:
    void TearDown() override {
        abandon(point_of_light_state().timed);
        ShowSceneTest::TearDown();
    }
};

TEST_F(PointOfLightTest, MoteLeavingAtTheLeftReentersAtTheRightOnAFreshRow) {
    scene01_tick();
    PointOfLight& s = point_of_light_state();
    // Every mote parked in the middle on a row of its own, slow; mote 3
    // about to leave.
    for (int i = 0; i < kMoteCount; ++i) s.motes[i] = Mote{40000, i, 4, 7};
    s.motes[3] = Mote{20, 150, 17, 15};
    uint32_t reference = s.random.rand_state;

    draw_point_of_light(8);  // no point yet

    const int32_t fresh_row = static_cast<int32_t>(next_draw(reference, 200));
    EXPECT_EQ(s.motes[3].x, 20 - 34 + 81920);
    EXPECT_EQ(s.motes[3].y, fresh_row);
    EXPECT_EQ(s.motes[3].speed, 17);
    EXPECT_EQ(s.motes[3].shade, 15);
    EXPECT_EQ(s.random.rand_state, reference);  // one draw, for mote 3 only
    EXPECT_EQ(pixel(0, 150), 0);
    // The twinkle counter runs k = 8 + 7i whether a mote wrapped or not:
    // mote 3 has k = 29, (29 / 9) % 5 = 3 and 15 + 3 - 2 clamps to 15.
    EXPECT_EQ(pixel(319, fresh_row), 64 + 15);
    EXPECT_EQ(s.motes[0].x, 40000 - 8);
    EXPECT_EQ(pixel((40000 - 8) >> 8, 0), 64 + 0 + 7 - 2);    // k = 8
    EXPECT_EQ(pixel((40000 - 8) >> 8, 69), 64 + 4 + 7 - 2);   // k = 491
}

TEST_F(PointOfLightTest, DustTwinklesThroughShadesClampedToTheDustRange) {
    scene01_tick();
    PointOfLight& s = point_of_light_state();
    // Four motes on separate rows, shades at both ends of the range.
    for (Mote& m : s.motes) m = Mote{40000, 0, 4, 7};
    s.motes[0] = Mote{50000, 20, 4, 0};
    s.motes[1] = Mote{50000, 30, 4, 15};
    struct Case {
        uint32_t elapsed;
        uint8_t first, second;  // colours of motes 0 and 1
    };
    // k = E for mote 0, E + 7 for mote 1; s = (k / 9) % 5 + shade - 2.
    const Case cases[] = {{2, 64, 78}, {20, 64, 79}, {38, 66, 77}, {46, 64, 77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        draw_point_of_light(c.elapsed);
        EXPECT_EQ(pixel(s.motes[0].x >> 8, 20), c.first);
        EXPECT_EQ(pixel(s.motes[1].x >> 8, 30), c.second);
    }
}

TEST_F(PointOfLightTest, EnvelopeRisesHoldsAndDiesAway) {
    struct Case {
        uint32_t ms;
        int32_t value;
    };
    const Case cases[] = {{0, 0},       {2199, 0},    {2200, 0},    {2800, 500},  {3399, 999},
                          {3400, 1000}, {6799, 1000}, {6800, 1000}, {8700, 250},  {10596, 0},
                          {10600, 0},   {13000, 0}};
    for (const Case& c : cases) EXPECT_EQ(light_envelope(c.ms), c.value) << c.ms;
}

TEST_F(PointOfLightTest, FirstChimeComesBeforeThePointWhichGrowsFromItsDimmestColour) {
    start_show_sound();
    run_until(scene01_tick, 152);
    EXPECT_TRUE(calls_named("play_sound_full").empty());

    run_until(scene01_tick, 154);  // ms = 2200: the chime, but A = 0
    ASSERT_EQ(calls_named("play_sound_full").size(), 1u);
    EXPECT_EQ(count_glow_pixels(), 0);

    run_until(scene01_tick, 156);  // ms = 2228: A = 23, two discs
    EXPECT_GT(count_pixels(1), 0);
    EXPECT_EQ(count_pixels(3), 0);
}

TEST_F(PointOfLightTest, FullPointIsDiscsBrighteningInwardAroundAWhiteCentre) {
    for (uint32_t elapsed : {300u, 400u, 470u}) {
        SCOPED_TRACE(elapsed);
        run_until(scene01_tick, elapsed);  // A = 1000: radius 11 to 13
        // Bounding box of the glow.
        int x0 = 320, x1 = -1, y0 = 200, y1 = -1;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const uint8_t c = pixel(x, y);
                if (c < 1 || c > 63) continue;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
        const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        EXPECT_EQ(x1 - x0, y1 - y0);
        EXPECT_GE(x1 - x0, 2 * 10);
        EXPECT_LE(x1 - x0, 2 * 14);
        EXPECT_LE(std::abs(cx - 196), 18);
        EXPECT_LE(std::abs(cy - 78), 9);
        EXPECT_EQ(pixel(cx, cy), 63);
        // Along the row through the centre the colour never falls inward
        // (dust may sit on the rim, so stop at the glow's end).
        for (int x = x0 + 1; x <= cx; ++x) EXPECT_GE(pixel(x, cy), pixel(x - 1, cy)) << x;
        for (int x = cx + 1; x < x1; ++x) EXPECT_LE(pixel(x + 1, cy), pixel(x, cy)) << x;
        abandon(point_of_light_state().timed);
    }
}

TEST_F(PointOfLightTest, TwoCueTimesPassedInOneFrameFireOneChimePerFrame) {
    start_show_sound();
    scene01_tick();
    const int64_t id = point_of_light_state().point_sound;
    ASSERT_GE(id, 0);
    recorded_calls().clear();
    draw_point_of_light(511);  // 7300 ms: the first two cue times have passed
    draw_point_of_light(513);
    draw_point_of_light(720);  // 10285 ms
    draw_point_of_light(722);
    const std::vector<RecordedCall> plays = calls_named("play_sound_full");
    ASSERT_EQ(plays.size(), 3u);
    EXPECT_EQ(plays[0].args, (std::vector<int64_t>{id, 0, 190, 256}));
    EXPECT_EQ(plays[1].args, (std::vector<int64_t>{id, 0, 110, 216}));
    EXPECT_EQ(plays[2].args, (std::vector<int64_t>{id, 0, 45, 170}));
    EXPECT_EQ(point_of_light_state().cue, 3);
}

TEST_F(PointOfLightTest, ChimesAtTheirTimesAndTheMusicPlaysOnAfterTheScene) {
    start_show_sound();
    const std::vector<uint64_t> with_sound = picture_hashes(scene01_tick);
    ASSERT_EQ(with_sound.size(), 490u);  // elapsed 0, 2, ..., 978
    const int64_t id = calls_named("play_sound_full").empty()
                           ? -1
                           : calls_named("play_sound_full")[0].args[0];
    ASSERT_GE(id, 0);
    const std::vector<RecordedCall> expected = {
        {"load_sound", "audios\\point.wav", {}, 0},
        {"play_sound_full", "", {id, 0, 190, 256}, 154},
        {"play_sound_full", "", {id, 0, 110, 216}, 504},
        {"play_sound_full", "", {id, 0, 45, 170}, 700},
        {"free_sound", "", {id}, 980},
    };
    EXPECT_EQ(recorded_calls(), expected);
    EXPECT_EQ(point_of_light_state().point_sound, -1);
    EXPECT_EQ(music_playing(), 1);

    // Without the sample (nor the music) the pictures are the same and no
    // chime is asked for.
    music_free();
    recorded_calls().clear();
    hide_sound_files();
    const std::vector<uint64_t> silent = picture_hashes(scene01_tick);
    EXPECT_EQ(silent, with_sound);
    ASSERT_EQ(recorded_calls().size(), 1u);
    EXPECT_EQ(recorded_calls()[0].operation, "load_sound");
    EXPECT_EQ(music_playing(), 0);
}

TEST_F(PointOfLightTest, PaletteRampsAndTheClosingFade) {
    run_until(scene01_tick, 2);
    const Palette& p = current_palette();
    EXPECT_EQ(palette_entry(p, 0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(palette_entry(p, 1), (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(palette_entry(p, 16), (std::vector<int>{4, 7, 17}));
    EXPECT_EQ(palette_entry(p, 32), (std::vector<int>{10, 16, 34}));
    EXPECT_EQ(palette_entry(p, 33), (std::vector<int>{11, 17, 34}));
    EXPECT_EQ(palette_entry(p, 63), (std::vector<int>{62, 63, 63}));
    EXPECT_EQ(palette_entry(p, 64), (std::vector<int>{1, 1, 3}));
    EXPECT_EQ(palette_entry(p, 79), (std::vector<int>{14, 15, 20}));
    EXPECT_EQ(palette_entry(p, 80), (std::vector<int>{0, 0, 0}));

    run_until(scene01_tick, 838);  // last picture before the fade
    EXPECT_EQ(palette_entry(current_palette(), 63), (std::vector<int>{62, 63, 63}));
    run_until(scene01_tick, 910);  // progress 500
    EXPECT_EQ(palette_entry(current_palette(), 63), (std::vector<int>{31, 31, 31}));
    EXPECT_EQ(palette_entry(current_palette(), 79), (std::vector<int>{7, 7, 10}));
}

}  // namespace
