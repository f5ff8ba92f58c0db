// Scene 3: star rebirth and its random draws, streaks, the glow, the sound script.
#include "scenes/scene03_star_flight.h"

#include <gtest/gtest.h>

#include <vector>

#include "scenes/scenes.h"
#include "scene_harness.h"

namespace {

// The scene generator, stepped independently.
uint32_t next_draw(uint32_t& state, uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
}

class StarFlightTest : public SceneTest {
protected:
    void TearDown() override {
        abandon(star_flight_state().timed);
        SceneTest::TearDown();
    }

    // Initialises the scene, then parks every star far behind the centre
    // (they all land on pixel (160, 100)) so that prepared stars stand out.
    static StarFlight& init_with_parked_stars() {
        scene03_tick();
        StarFlight& s = star_flight_state();
        for (Star& star : s.stars) star = Star{0, 0, 4000, -1, 0};
        return s;
    }
};

TEST_F(StarFlightTest, StarPassingTheViewerOrLeavingTheScreenIsRebornFarAwayWithoutStreak) {
    StarFlight& s = init_with_parked_stars();
    const int32_t v = flight_speed(5000);
    s.stars[5] = Star{100, 100, 2 * v + 15, 150, 110};       // passes z < 16
    s.stars[9] = Star{2000, 0, 1000 + 2 * v, 300, 100};      // leaves the screen at x = 485
    uint32_t reference = s.random.rand_state;

    draw_star_flight(5000);

    for (int i : {5, 9}) {
        SCOPED_TRACE(i);
        const int32_t depth = 4096 - static_cast<int32_t>(next_draw(reference, 400));
        const int32_t x = static_cast<int32_t>(next_draw(reference, 4001)) - 2000;
        const int32_t y = static_cast<int32_t>(next_draw(reference, 2501)) - 1250;
        EXPECT_EQ(s.stars[i].z, depth);
        EXPECT_GE(s.stars[i].z, 3697);
        EXPECT_LE(s.stars[i].z, 4096);
        EXPECT_EQ(s.stars[i].x, x);
        EXPECT_EQ(s.stars[i].y, y);
        EXPECT_EQ(s.stars[i].prev_x, -1);
    }
    EXPECT_EQ(s.random.rand_state, reference);
    // Neither is drawn on the frame of its rebirth: only the parked stars show.
    EXPECT_EQ(kFrameBytes - count_pixels(0), 1);

    // On its next frame, at full speed, the reborn star is a dot, not a line
    // from its old position.
    draw_star_flight(5028);
    EXPECT_EQ(pixel(150, 110), 0);
    EXPECT_EQ(pixel(300, 100), 0);
    for (int i : {5, 9}) {
        const Star& star = s.stars[i];
        ASSERT_GE(star.prev_x, 0);
        EXPECT_EQ(pixel(star.prev_x, star.prev_y), 63 - (star.z * 62) / 4096);
    }
}

TEST_F(StarFlightTest, StarsAtTheStartCloserThanTheFirstStepAreRebornOnTheFirstFrame) {
    scene03_tick();
    StarFlight& s = star_flight_state();
    std::vector<int> close;
    for (int i = 0; i < kStarCount; ++i) {
        if (s.stars[i].z - 2 * flight_speed(0) < 16) close.push_back(i);
    }
    // 320 depths drawn from 1..4096: some of them are that close.
    ASSERT_FALSE(close.empty());
    draw_star_flight(0);
    for (int i : close) {
        EXPECT_GE(s.stars[i].z, 3697) << i;
        EXPECT_EQ(s.stars[i].prev_x, -1) << i;
    }
}

TEST_F(StarFlightTest, StreaksOnlyWhileTheFlightIsFast) {
    struct Case {
        uint32_t ms;
        bool streak;
    };
    const Case cases[] = {{0, false}, {742, false}, {743, true}, {6000, true}, {11399, true}, {11400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        StarFlight& s = init_with_parked_stars();
        const int32_t v = flight_speed(static_cast<int32_t>(c.ms));
        // Lands on (176, 116) at depth 1000, brightness 48, coming from (10, 10).
        s.stars[7] = Star{100, 100, 1000 + 2 * v, 10, 10};
        draw_star_flight(c.ms);
        EXPECT_EQ(pixel(176, 116), 48);
        EXPECT_EQ(pixel(10, 10), c.streak ? 36 : 0);
        // A line of max(166, 106) + 1 pixels, its last one covered by the star.
        EXPECT_EQ(count_pixels(36), c.streak ? 166 : 0);
        abandon(s.timed);
    }
}

TEST_F(StarFlightTest, GlowGrowsFromItsRimToABrighterMiddle) {
    struct Case {
        uint32_t ms;
        int32_t radius;
        uint8_t middle, rim;
    };
    const Case cases[] = {{6229, 0, 0, 0}, {6230, 1, 65, 65}, {8300, 10, 82, 65}, {13820, 34, 124, 65}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        StarFlight& s = init_with_parked_stars();
        // Stars out of the glow's way, at (240, 150).
        const int32_t v = flight_speed(static_cast<int32_t>(c.ms));
        for (Star& star : s.stars) star = Star{2000, 1250, 4000 + 2 * v, -1, 0};
        draw_star_flight(c.ms);
        EXPECT_EQ(pixel(160, 100), c.middle);
        EXPECT_EQ(pixel(160 + c.radius, 100), c.rim);
        EXPECT_EQ(pixel(160 - c.radius, 100), c.rim);
        EXPECT_EQ(pixel(161 + c.radius, 100), 0);
        abandon(s.timed);
    }
}

TEST_F(StarFlightTest, PaletteHasBluishStarsAndAnOrangeGlow) {
    run_until(scene03_tick, 400);  // main phase: the palette is shown as built
    const Palette& p = current_palette();
    auto entry = [&](int i) { return std::vector<int>{p[i * 3], p[i * 3 + 1], p[i * 3 + 2]}; };
    EXPECT_EQ(entry(0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(entry(1), (std::vector<int>{0, 0, 6}));
    EXPECT_EQ(entry(32), (std::vector<int>{25, 27, 34}));
    EXPECT_EQ(entry(63), (std::vector<int>{50, 55, 63}));
    EXPECT_EQ(entry(64), (std::vector<int>{4, 0, 0}));
    EXPECT_EQ(entry(126), (std::vector<int>{63, 40, 28}));
    EXPECT_EQ(entry(127), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(entry(255), (std::vector<int>{0, 0, 0}));
}

TEST_F(StarFlightTest, BreathRisesFallsAndFadesWithTheFlight) {
    start_sound();
    std::vector<uint64_t> with_sound;
    int64_t id = -1;
    const int passes = run_scene(scene03_tick, 2000, [&](uint32_t) {
        if (id < 0) id = star_flight_state().breath_sound;
        with_sound.push_back(frame_hash());
    });
    EXPECT_EQ(passes, 981);
    ASSERT_GE(id, 0);

    const std::vector<RecordedCall>& calls = recorded_calls();
    const std::vector<RecordedCall> expected = {
        {"load_sound", "audios\\souffle.wav", {}, 0},
        {"play_sound_full", "", {id, 3, 0, 380}, 0},
        {"ramp_sound_volume", "", {id, 90, 4000}, 0},
        {"ramp_sound_pitch", "", {id, 760, 5000}, 0},
        {"ramp_sound_pitch", "", {id, 300, 3500}, 596},  // first picture past 8.5 s
        {"ramp_sound_volume", "", {id, 0, 2000}, 840},   // first picture of the closing fade
        {"free_sound", "", {id}, 980},
    };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(star_flight_state().breath_sound, -1);

    // Without the sound file the pictures are the same and nothing else is asked.
    audio_shutdown();
    recorded_calls().clear();
    std::vector<uint64_t> silent;
    run_scene(scene03_tick, 2000, [&](uint32_t) { silent.push_back(frame_hash()); });
    EXPECT_EQ(silent, with_sound);
    ASSERT_EQ(recorded_calls().size(), 1u);
    EXPECT_EQ(recorded_calls()[0].operation, "load_sound");
}

}  // namespace
