// Scene 5: the pluck envelope, the strings' letters, the vibration along a
// string, the plucks and their pitches, and the palette through the phases.
#include "scenes/scene05_strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "scenes/scenes.h"
#include "scene_sound_harness.h"
#include "video/draw.h"

namespace {

// Colours found in rows y0..y1.
std::vector<int> colours_in_rows(int y0, int y1) {
    std::vector<int> seen(256, 0);
    for (int y = y0; y <= y1; ++y) {
        for (int x = 0; x < 320; ++x) seen[pixel(x, y)] = 1;
    }
    std::vector<int> out;
    for (int c = 1; c < 256; ++c) {
        if (seen[c]) out.push_back(c);
    }
    return out;
}

// Height covered by drawn pixels in columns x0..x1, rows y0..y1.
int drawn_height(int x0, int x1, int y0, int y1) {
    int top = 200, bottom = -1;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (pixel(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    return bottom < 0 ? 0 : bottom - top + 1;
}

class StringsTest : public ShowSceneTest {
protected:
    void TearDown() override {
        abandon(plucked_strings_state().timed);
        ShowSceneTest::TearDown();
    }
};

TEST_F(StringsTest, PluckRisesHoldsAndDecaysAndTheLargestPluckCounts) {
    struct Case {
        int32_t string;
        uint32_t t;
        int32_t envelope;
    };
    const Case cases[] = {
        {1, 1199, 0},  {1, 1200, 0},    {1, 1259, 196},  {1, 1500, 1000}, {1, 3800, 1000},
        {1, 4500, 500}, {1, 5200, 0},   {1, 6000, 0},    {0, 6000, 1000}, {2, 6000, 0},
        {2, 6150, 500}, {3, 6000, 0},   {3, 11500, 1000}, {1, 12400, 0},  {1, 12430, 100},
        {0, 3599, 0},   {1, 8300, 0},   {1, 8700, 1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(string_envelope(c.string, c.t), c.envelope) << c.string << " at " << c.t;
    }
}

TEST_F(StringsTest, LettersRunPastTheRightEdge) {
    const int32_t counts[kStringCount] = {43, 34, 28, 23};
    for (int32_t i = 0; i < kStringCount; ++i) EXPECT_EQ(string_letter_count(i), counts[i]) << i;
}

TEST_F(StringsTest, APluckedStringIsDrawnInThreeCopiesOnceItsSwingReachesAPixel) {
    scene05_tick();
    // String 1 lies in rows 66..95 whatever its swing.
    draw_strings(1200);  // plucked now, envelope 0: at rest
    std::vector<int> rest = colours_in_rows(66, 95);
    ASSERT_FALSE(rest.empty());
    EXPECT_GE(rest.front(), 21);
    EXPECT_LE(rest.back(), 48);

    draw_strings(1257);  // envelope 190, swing 1: dark extremes and a bright copy
    std::vector<int> plucked = colours_in_rows(66, 95);
    EXPECT_GE(plucked.front(), 4);
    EXPECT_LE(plucked.front(), 15);
    EXPECT_GT(plucked.back(), 48);
    EXPECT_LE(plucked.back(), 62);
    // String 2, not plucked yet, stays at rest.
    std::vector<int> other = colours_in_rows(105, 140);
    EXPECT_GE(other.front(), 21);
    EXPECT_LE(other.back(), 48);
}

TEST_F(StringsTest, StringVibratesMostInTheMiddleAndHardlyAtItsEnds) {
    scene05_tick();
    draw_strings(10500);  // string 3 at rest
    const int rest = drawn_height(150, 170, 136, 199);
    draw_strings(11500);  // string 3 at full swing, 11 pixels
    const int middle = drawn_height(150, 170, 136, 199);
    const int left = drawn_height(0, 8, 136, 199);
    const int right = drawn_height(311, 319, 136, 199);
    EXPECT_GE(middle, rest + 18);
    EXPECT_LE(left, rest + 3);
    EXPECT_LE(right, rest + 3);
}

TEST_F(StringsTest, PlucksAtTheirTimesWithTheStringsPitches) {
    start_show_sound();
    const std::vector<uint64_t> with_sound = picture_hashes(scene05_tick);
    ASSERT_EQ(with_sound.size(), 560u);
    ASSERT_FALSE(calls_named("free_sound").empty());
    const int64_t id = calls_named("free_sound")[0].args[0];
    ASSERT_GE(id, 0);
    const std::vector<RecordedCall> expected = {
        {"load_sound", "audios\\corde.wav", {}, 0},
        {"play_sound_full", "", {id, 0, 130, 256}, 84},
        {"play_sound_full", "", {id, 0, 130, 384}, 252},
        {"play_sound_full", "", {id, 0, 130, 171}, 420},
        {"play_sound_full", "", {id, 0, 130, 256}, 588},
        {"play_sound_full", "", {id, 0, 130, 114}, 742},
        {"play_sound_full", "", {id, 0, 130, 256}, 868},
        {"free_sound", "", {id}, 1120},
    };
    EXPECT_EQ(recorded_calls(), expected);
    EXPECT_EQ(plucked_strings_state().corde_sound, -1);

    // Without the sample: silent, the same pictures, every cue passed.
    recorded_calls().clear();
    hide_sound_files();
    EXPECT_EQ(picture_hashes(scene05_tick), with_sound);
    ASSERT_EQ(recorded_calls().size(), 1u);
    EXPECT_EQ(recorded_calls()[0].operation, "load_sound");
    EXPECT_EQ(plucked_strings_state().next_cue, kPluckCount);
}

TEST_F(StringsTest, PlucksPassedDuringSkippedStepsAllSoundInOneStep) {
    start_show_sound();
    scene05_tick();
    const int64_t id = plucked_strings_state().corde_sound;
    ASSERT_GE(id, 0);
    recorded_calls().clear();
    draw_strings(4300);
    draw_strings(4400);
    const std::vector<RecordedCall> plays = calls_named("play_sound_full");
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].args, (std::vector<int64_t>{id, 0, 130, 256}));
    EXPECT_EQ(plays[1].args, (std::vector<int64_t>{id, 0, 130, 384}));
    EXPECT_EQ(plucked_strings_state().next_cue, 2);
}

TEST_F(StringsTest, PaletteFadesInIsShownWholeAndFadesOut) {
    // Entry 63 after the picture of each scene time. Pictures fall on even
    // times; a first step that comes late (at 5) puts them on odd times.
    std::map<uint32_t, std::vector<int>> shown;
    auto record = [&](uint32_t elapsed) { shown[elapsed] = palette_entry(current_palette(), 63); };
    run_scene(scene05_tick, 2000, record);
    scene05_tick();
    for (int i = 0; i < 5; ++i) advance_scene_clock();
    run_scene(scene05_tick, 2000, [&](uint32_t elapsed) {
        if (elapsed % 2) record(elapsed);
    });

    EXPECT_EQ(shown[0], (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(shown[52], (std::vector<int>{31, 28, 21}));    // progress 495
    EXPECT_EQ(shown[104], (std::vector<int>{62, 57, 43}));   // progress 990
    EXPECT_EQ(shown[105], (std::vector<int>{63, 58, 44}));   // main phase
    EXPECT_EQ(shown[979], (std::vector<int>{63, 58, 44}));
    EXPECT_EQ(shown[980], (std::vector<int>{63, 58, 44}));   // closing, progress 0
    EXPECT_EQ(shown[1050], (std::vector<int>{31, 29, 22}));  // progress 500
    EXPECT_EQ(shown[1119], (std::vector<int>{0, 0, 0}));     // progress 992
}

}  // namespace
