// Scene 10: the claps with their teeth, flashes and dots, the surfaces on
// each side of the seam, and the sounds stopped with the scene.
#include "scenes/scene10_seam.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "scene_harness.h"
#include "scenes/scenes.h"

namespace {

void* refuse_allocation(size_t) { return nullptr; }

// The pictures of the claps: the frames on the frozen clock fall on these ms.
constexpr int32_t kClapFrameMs[kClapCount] = {3800, 6400, 8914, 11000, 12914, 14600};

// What one drawn picture showed.
struct Picture {
    int32_t ms;
    int32_t next_clap;
    bool flashed;
    int dot_pixels;
    int teeth_pixels;
    bool teeth_tips_in_place;
};

class SeamTest : public SceneTest {
protected:
    void TearDown() override {
        Seam& s = seam_state();
        abandon(s.timed);
        SceneTest::TearDown();
    }

    // The left tooth of each pair ends at column b + 1 - g on its row h.
    static bool teeth_tips_in_place(int32_t ms) {
        const Seam& s = seam_state();
        const int32_t g = (CLAP_TIMES[s.next_clap] - ms) * 30 / kTeethMs;
        const int32_t o = seam_offset(ms);
        for (int32_t n = -7; n <= 7; ++n) {
            const int32_t h = 8 * n + 100 + s.jy;
            const int32_t b = seam_column(h, ms, o) + s.jx;
            if (b + 2 - g < 0 || b + 2 - g >= 320) continue;
            if (pixel(b + 1 - g, h) != kTeethColour || pixel(b + 2 - g, h) == kTeethColour) return false;
        }
        return true;
    }

    static std::vector<Picture> run_whole_scene() {
        std::vector<Picture> pictures;
        run_scene(scene10_tick, 4000, [&](uint32_t elapsed) {
            if (elapsed == 0 || elapsed % 2) return;  // pictures on even ticks only
            const Seam& s = seam_state();
            Picture p;
            p.ms = static_cast<int32_t>(elapsed * 1000 / 70);
            p.next_clap = s.next_clap;
            p.flashed = current_palette()[3] != 0;  // entry 1 is black unless flashed
            p.dot_pixels = count_pixels(kDotColour);
            p.teeth_pixels = count_pixels(kTeethColour);
            p.teeth_tips_in_place = s.next_clap < kClapCount && teeth_tips_in_place(p.ms);
            pictures.push_back(p);
        });
        return pictures;
    }
};

TEST_F(SeamTest, ClapsCloseTheTeethFlashAndLeaveDotsThatFade) {
    const std::vector<Picture> pictures = run_whole_scene();
    ASSERT_EQ(pictures.size(), 1574u);
    int flashes = 0;
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.ms);
        bool flash = false, dots = false;
        for (int32_t c : kClapFrameMs) {
            flash = flash || (p.ms >= c && p.ms - c < kFlashMs);
            dots = dots || (p.ms >= c && p.ms - c < kDotLifeMs);
        }
        EXPECT_EQ(p.flashed, flash);
        flashes += p.flashed;
        EXPECT_EQ(p.dot_pixels > 0, dots);
        const bool closing = p.next_clap < kClapCount && CLAP_TIMES[p.next_clap] - p.ms < kTeethMs;
        EXPECT_EQ(p.teeth_pixels > 0, closing);
        if (closing) {
            EXPECT_TRUE(p.teeth_tips_in_place);
        }
    }
    EXPECT_EQ(flashes, 6 * 5);  // five pictures within 120 ms of each clap
    // The last dots vanish at 19.6 s.
    const Picture& last_with_dots = pictures[1370 / 2 - 1];
    const Picture& first_without = pictures[1372 / 2 - 1];
    EXPECT_EQ(last_with_dots.ms, 19571);
    EXPECT_GT(last_with_dots.dot_pixels, 0);
    EXPECT_EQ(first_without.ms, 19600);
    EXPECT_EQ(first_without.dot_pixels, 0);
}

// The seam line's middle column on row y of the picture, -1 if off screen.
int32_t seam_line_on_row(int32_t y) {
    for (int32_t x = 0; x < 320; ++x) {
        if (pixel(x, y) == kSeamColour) return x + 1;
    }
    return -1;
}

// Each clap's dots, where the seam stands at that clap: right of it for the
// 1st, 3rd and 5th clap, left for the others, in the drawn picture of the
// clap as well as in the scene's list.
TEST_F(SeamTest, EachClapLeavesItsDotsBesideTheSeamOnItsSide) {
    const int32_t side[kClapCount] = {1, -1, 1, -1, 1, -1};  // +1: right of the seam
    struct Seen {
        int dots = 0, drawn = 0, wrong_side = 0, far = 0;
    };
    Seen seen[kClapCount];
    run_scene(scene10_tick, 4000, [&](uint32_t elapsed) {
        const int32_t ms = static_cast<int32_t>(elapsed * 1000 / 70);
        const Seam& s = seam_state();
        for (int32_t k = 0; k < kClapCount; ++k) {
            if (elapsed % 2 || ms != kClapFrameMs[k] || s.dot_count < 9 * (k + 1)) continue;
            for (int32_t i = 9 * k; i < 9 * (k + 1); ++i) {
                const int32_t x = s.dots[i].x + s.jx, y = s.dots[i].y + s.jy;
                const int32_t line = seam_line_on_row(y);
                seen[k].dots += 1;
                if (x < 0 || x >= 320 || line < 0) continue;
                seen[k].drawn += pixel(x, y) == kDotColour;
                seen[k].wrong_side += (x - line) * side[k] <= 0;
                // 14 to 22 columns off the seam, shaken by up to 10.
                seen[k].far += std::abs(x - line) > 34;
            }
        }
    });
    const Seam& s = seam_state();
    ASSERT_EQ(s.dot_count, 54);
    for (int32_t k = 0; k < kClapCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(seen[k].dots, 9);
        EXPECT_EQ(seen[k].drawn, 9);
        EXPECT_EQ(seen[k].wrong_side, 0);
        EXPECT_EQ(seen[k].far, 0);
        const int32_t first_y = s.dots[9 * k].y;
        EXPECT_GE(first_y, 20);
        EXPECT_LT(first_y, 140);
        const int32_t o = seam_offset(kClapFrameMs[k]);
        for (int32_t n = -4; n <= 4; ++n) {
            const SeamDot& dot = s.dots[9 * k + n + 4];
            EXPECT_EQ(dot.ms, kClapFrameMs[k]);
            EXPECT_EQ(dot.y, first_y + 5 * (n + 4));
            EXPECT_EQ(dot.x - seam_column(dot.y, dot.ms, o), side[k] * (14 + n * n / 2));
        }
    }
}

TEST_F(SeamTest, SeamOutsideTheScreenLeavesOneSurface) {
    scene10_tick();
    Seam& s = seam_state();
    ASSERT_NE(s.texture, nullptr);
    std::memset(s.texture, 200, kTextureSize * kTextureSize);
    struct Case {
        int32_t seam;
        int warm, line, cold;
    };
    const Case cases[] = {{-5, 0, 0, 320},  {0, 0, 2, 318},   {1, 0, 3, 317},   {160, 159, 3, 158},
                          {319, 318, 2, 0}, {320, 319, 1, 0}, {321, 320, 0, 0}, {400, 320, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seam);
        draw_surface_row(7, c.seam, 3, 250);
        // Warm texels halved, then the seam line, then cold texels quartered.
        int mismatches = 0;
        for (int32_t x = 0; x < 320; ++x) {
            const uint8_t expected = x < c.warm ? 100 : x < c.warm + c.line ? kSeamColour : 50 + 128;
            mismatches += pixel(x, 7) != expected;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(c.warm + c.line + c.cold, 320);
    }
}

TEST_F(SeamTest, SoundsFollowTheScriptAndStopWithTheScene) {
    start_sound();
    int64_t breath = -1, cry = -1, clap = -1;
    int playing_mid_scene = 0;
    const int passes = run_scene(scene10_tick, 4000, [&](uint32_t elapsed) {
        const Seam& s = seam_state();
        if (elapsed == 0) {
            breath = s.breath_sound;
            cry = s.cry_sound;
            clap = s.clap_sound;
        }
        if (elapsed == 3000) {
            set_sound_call_observer(nullptr);  // the test's own query is not the scene's
            playing_mid_scene = voices_playing();
            set_sound_call_observer(record_sound_call);
        }
    });
    EXPECT_EQ(passes, 3151);
    ASSERT_GE(breath, 0);
    ASSERT_GE(cry, 0);
    ASSERT_GE(clap, 0);
    std::vector<RecordedCall> expected = {
        {"load_sound", "audios\\souffle.wav", {}, 0},
        {"load_sound", "audios\\cri.wav", {}, 0},
        {"load_sound", "audios\\claque.wav", {}, 0},
        {"play_sound_full", "", {breath, 3, 0, 420}, 0},
        {"ramp_sound_volume", "", {breath, 170, 2000}, 0},
        {"play_sound_full", "", {cry, 3, 0, 200}, 176},  // first picture past 2.5 s
        {"ramp_sound_volume", "", {cry, 120, 12000}, 176},
        {"ramp_sound_pitch", "", {cry, 330, 14000}, 176},
    };
    const uint32_t clap_ticks[kClapCount] = {266, 448, 624, 770, 904, 1022};
    for (int32_t k = 0; k < kClapCount; ++k) {
        expected.push_back({"play_sound_full", "", {clap, 0, 250, 200 + 20 * k}, clap_ticks[k]});
    }
    for (int64_t id : {breath, cry, clap}) expected.push_back({"free_sound", "", {id}, 3150});
    EXPECT_EQ(recorded_calls(), expected);
    EXPECT_GE(playing_mid_scene, 2);  // the looping breath and cry at least
    EXPECT_EQ(voices_playing(), 0);
}

TEST_F(SeamTest, SceneClockRestartsAfterTheTexture) {
    sound_call_hook() = [](const SoundCall& call) {
        if (std::strcmp(call.operation, "load_sound") == 0) advance_scene_clock();
    };
    const uint32_t start = scene_ticks();
    scene10_tick();
    EXPECT_EQ(scene_ticks(), start + 3);
    EXPECT_EQ(scene_elapsed(), 0u);
}

TEST_F(SeamTest, WithoutTheTextureTheSceneIsBlackAndSilent) {
    start_sound();
    set_scene_allocator(refuse_allocation);
    bool black = true;
    run_scene(scene10_tick, 4000, [&](uint32_t) { black = black && frame_all_zero(); });
    EXPECT_TRUE(black);
    EXPECT_TRUE(calls_named("play_sound_full").size() == 1u);  // the breath only
    EXPECT_EQ(seam_state().next_clap, 0);
}

}  // namespace
