// Scene 14: the build stamp, the hue wheel and the flowing colours of the
// name, the two parts and their fades, the fonts the scene owns, and the
// interlude's music faded out and freed.
#include "scenes/scene14_credits.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "audio/music.h"
#include "audio/s3m_module.h"
#include "scenes/scenes.h"
#include "scene_sound_harness.h"
#include "video/draw.h"
#include "video/font.h"

namespace {

// Checks the credits scene by ticking it on the frozen clock, or by ticking once for setup and
// then drawing chosen times directly. Colours are compared as palette indexes in the frame buffer,
// and the fades separately through credits_brightness and the current palette. The small font is
// global and may belong to someone else, so the tests also follow who made it and who frees it.
// The allocator below hands out no memory, which puts the scene in its state without a font.
void* refuse_allocation(size_t) { return nullptr; }

// The next draw goes into the same frame buffer, so a picture to be compared later has to be
// copied.
std::vector<uint8_t> frame_copy() { return std::vector<uint8_t>(frame_buffer, frame_buffer + kFrameBytes); }

// The colours drawn in the 16 x 16 cell of character i of the name.
std::set<int> cell_colours(int i) {
    std::set<int> colours;
    for (int y = 92; y < 108; ++y) {
        for (int x = 48 + 16 * i; x < 64 + 16 * i; ++x) {
            // Index 0 is background and left out, so a space gives an empty set and a letter in a
            // single colour gives a set of one.
            if (pixel(x, y)) colours.insert(pixel(x, y));
        }
    }
    return colours;
}

class CreditsTest : public ShowSceneTest {
protected:
    void TearDown() override {
        Credits& s = credits_state();
        // The running scene lets go of its fonts first; the small font is freed after that, since
        // a test may have built it itself and the scene then leaves it alone.
        abandon(s.timed);
        free_font(&font_small);
        ShowSceneTest::TearDown();
    }
};

TEST_F(CreditsTest, BuildStampIsDayMonthYearHoursMinutes) {
    const struct {
        const char* date;
        const char* time;
        const char* stamp;
    } cases[] = {
        {"Mar 14 2003", "09:41:27", "14/03/2003 - 09:41"},
        {"Jan  5 2025", "09:07:00", "05/01/2025 - 09:07"},
        {"Dec 31 1999", "23:59:59", "31/12/1999 - 23:59"},
        {"Oct 10 2010", "10:10:10", "10/10/2010 - 10:10"},
        {"Foo 28 2024", "00:00:00", "28/13/2024 - 00:00"},
        {"mar 14 2003", "09:41:27", "14/13/2003 - 09:41"},  // months are case-sensitive
    };
    for (const auto& c : cases) {
        format_build_stamp(c.date, c.time);
        EXPECT_STREQ(credits_state().build_stamp, c.stamp) << c.date;
    }

    // The scene stamps the time it was built.
    scene14_tick();
    const std::string stamp = credits_state().build_stamp;
    ASSERT_EQ(stamp.size(), 18u);
    // The build time changes with every build, so only the shape is checked: digits here,
    // separators on the next line. A month within 1..12 rules out the 13 of a failed lookup.
    for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u, 13u, 14u, 16u, 17u}) EXPECT_TRUE(std::isdigit(stamp[i])) << stamp;
    EXPECT_EQ(stamp.substr(2, 1) + stamp.substr(5, 1) + stamp.substr(10, 3) + stamp.substr(15, 1), "// - :");
    const int month = std::stoi(stamp.substr(3, 2));
    EXPECT_TRUE(month >= 1 && month <= 12) << stamp;
}

TEST_F(CreditsTest, HueWheelRunsFromRedThroughTheSixSegmentsAndWhiteFollows) {
    Palette p{};
    p.fill(9);
    build_credits_palette(p);
    // The 160 entries from 64 cover six segments of 64 steps, so entry 64 + i stands at i * 384 /
    // 160. Entry 95 has i = 31 and step 74, ten into the second segment, so red is down to 63 - 10
    // = 53.
    const std::vector<std::vector<int>> entries = {
        {63, 0, 0, 0},    {64, 63, 0, 0},   {74, 63, 24, 0},  {91, 63, 63, 0},  {95, 53, 63, 0},
        {117, 0, 63, 0},  {144, 0, 63, 63}, {171, 0, 0, 63},  {180, 22, 0, 63}, {198, 63, 0, 62},
        {207, 63, 0, 40}, {223, 63, 0, 2},  {224, 63, 63, 63}, {225, 0, 0, 0},  {0, 0, 0, 0},
    };
    for (const auto& e : entries) EXPECT_EQ(palette_entry(p, e[0]), (std::vector<int>{e[1], e[2], e[3]})) << e[0];
}

TEST_F(CreditsTest, NameColoursFlow53EntriesASecondAlongTheWheel) {
    scene14_tick();
    struct Case {
        uint32_t ms;
        int32_t first;  // hue step of the first letter
    };
    for (const Case& c : {Case{0, 0}, Case{1000, 53}, Case{4000, 52}}) {  // 212 wraps to 52
        SCOPED_TRACE(c.ms);
        draw_credits(c.ms);
        for (int i = 0; i < kCreditLength; ++i) {
            const std::set<int> colours = cell_colours(i);
            if (kCreditLine[i] == ' ') {
                EXPECT_TRUE(colours.empty());
                continue;
            }
            // Letters are 11 hue steps apart and the wheel has 160, so the sum is wrapped before
            // 64 is added; this keeps the colours clear of the white at 224.
            EXPECT_EQ(colours, std::set<int>{64 + (c.first + 11 * i) % 160}) << i;
        }
    }
    draw_credits(0);
    EXPECT_EQ(cell_colours(0), std::set<int>{64});
    EXPECT_EQ(cell_colours(13), std::set<int>{207});
    draw_credits(1000);
    EXPECT_EQ(cell_colours(0), std::set<int>{117});
    EXPECT_EQ(cell_colours(13), std::set<int>{100});  // 207 + 53 wrapped from 223 to 64
    // Looks at the last picture drawn, at 1000 ms: nothing may lie outside the rows of the name,
    // so the stamp is not there yet.
    for (int y = 0; y < 200; ++y) {
        if (y >= 92 && y < 108) continue;
        for (int x = 0; x < 320; ++x) ASSERT_EQ(pixel(x, y), 0) << x << ", " << y;
    }
}

TEST_F(CreditsTest, TheStampFollowsTheNameAndEachPartFadesInAndOut) {
    scene14_tick();
    draw_credits(4600);
    const std::vector<uint8_t> drawn = frame_copy();
    clear_frame(0);
    draw_text_centered(184, credits_state().build_stamp, 224, text_small);
    EXPECT_TRUE(drawn == frame_copy());
    EXPECT_GT(count_pixels(224), 0);
    draw_credits(4599);
    EXPECT_EQ(count_pixels(224), 0);

    // Both parts fade over 300 ms: 150 * 256 / 300 = 128. The first ends at 4600 ms, where the
    // second starts from 0. The second ends at 9200, so at 9171 there are 29 ms left and 29 * 256
    // / 300 = 24.
    const uint32_t brightness[][2] = {
        {0, 0},      {150, 128},  {299, 255},  {300, 256},  {4299, 256}, {4300, 256},
        {4450, 128}, {4599, 0},   {4600, 0},   {4750, 128}, {8900, 256}, {9171, 24},
    };
    for (const auto& c : brightness) EXPECT_EQ(credits_brightness(c[0]), static_cast<int32_t>(c[1])) << c[0];

    // At 142 ms the palette is shown at 121 / 256.
    run_until(scene14_tick, 10);
    // 142 * 256 / 300 = 121, and 63 * 121 / 256 is cut to 29.
    EXPECT_EQ(palette_entry(current_palette(), 64), (std::vector<int>{29, 0, 0}));
    EXPECT_EQ(palette_entry(current_palette(), 224), (std::vector<int>{29, 29, 29}));
}

TEST_F(CreditsTest, SmallFontIsBuiltAndFreedOnlyWhenTheSceneHadToMakeIt) {
    ASSERT_EQ(font_small, nullptr);
    // The first pass is at frame 0, so pass 645 is at frame 644, which is 9200 ms, the end of the
    // second part.
    EXPECT_EQ(run_scene(scene14_tick, 2000, [](uint32_t) { ASSERT_NE(font_small, nullptr); }), 645);
    EXPECT_EQ(font_small, nullptr);
    EXPECT_EQ(text_small.font, nullptr);

    build_font_small();
    // The pointer is kept to show that the same font, not a rebuilt one, is still in place after
    // the run.
    Font* theirs = font_small;
    EXPECT_EQ(run_scene(scene14_tick, 2000), 645);
    EXPECT_EQ(font_small, theirs);
    EXPECT_EQ(text_small.font, theirs);
    EXPECT_EQ(credits_state().credits_font.glyph_data, nullptr);  // its own font is released
}

TEST_F(CreditsTest, WithoutTheCreditsFontBothPartsStayBlack) {
    set_scene_allocator(refuse_allocation);
    bool black = true;
    // Gathered over the passes before the last, since run_scene does not call back on the pass
    // that finishes the scene.
    run_scene(scene14_tick, 2000, [&](uint32_t) { black &= frame_all_zero(); });
    EXPECT_TRUE(black);
    EXPECT_EQ(credits_state().credits_font_ready, 0);
    EXPECT_EQ(font_small, nullptr);
}

TEST_F(CreditsTest, InterludeMusicFadesOutFromSixSecondsAndIsFreedAtTheEnd) {
    start_show_sound();
    ASSERT_EQ(music_load("audios\\abysse.s3m"), 0);
    std::vector<uint32_t> fade_asked;
    int32_t previous_to = music_state().ramp_to;
    run_scene(scene14_tick, 2000, [&](uint32_t elapsed) {
        const MusicState& m = music_state();
        // Only a change of target is noticed, so the single entry at 420 means the target changed
        // once during the passes watched. The fade lasts 3000 ms, counted in samples at 22050 Hz
        // (66150), and so ends at 9000 ms, 200 ms before the scene does.
        if (m.ramp_to != previous_to) fade_asked.push_back(elapsed);
        previous_to = m.ramp_to;
        if (elapsed == 420) {
            EXPECT_EQ(m.ramp_length, 3000u * 22050u / 1000u);
        }
    });
    EXPECT_EQ(fade_asked, std::vector<uint32_t>{420});  // 6000 ms
    EXPECT_EQ(previous_to, 0);
    EXPECT_EQ(music_state().module_loaded, 0);
    EXPECT_TRUE(recorded_calls().empty());  // no sound effects
}

}  // namespace
