// Scene 7: the tunnel's tables and texture, the word palette, when letters
// are drawn, the sound script, the preparation time, and the black scene
// without its tables.
#include "scenes/scene07_word_tunnel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scenes/scenes.h"
#include "scene_sound_harness.h"

namespace {

int count_at_least(uint8_t colour) {
    int n = 0;
    for (int i = 0; i < kFrameBytes; ++i) n += frame_buffer[i] >= colour;
    return n;
}

// Fails the allocation whose number (from 0) is `refused`.
int allocations = 0;
int refused = -1;
void* allocate_counting(size_t bytes) {
    return allocations++ == refused ? nullptr : std::malloc(bytes);
}

class WordTunnelTest : public ShowSceneTest {
protected:
    void TearDown() override {
        WordTunnel& s = word_tunnel_state();
        abandon(s.timed);
        ShowSceneTest::TearDown();
    }

    static uint8_t angle_at(int x, int y) { return word_tunnel_state().angle_table[y * 320 + x]; }
    static uint8_t depth_at(int x, int y) { return word_tunnel_state().depth_table[y * 320 + x]; }
};

TEST_F(WordTunnelTest, AngleAndDepthTablesAroundTheCentreAndInTheCorners) {
    scene07_tick();
    struct Case {
        int x, y;
        uint8_t angle, depth;
    };
    const Case cases[] = {
        {160, 100, 32, 255}, {159, 100, 95, 255}, {160, 99, 224, 255}, {159, 99, 161, 255},
        // a = 10.51 at (260, 126): trunc(-a) = -10 is kept as 246.
        {260, 126, 10, 48},  {59, 126, 117, 48},  {260, 73, 246, 48},  {59, 73, 139, 48},
        {0, 0, 151, 27},     {319, 0, 234, 27},   {0, 199, 105, 27},   {319, 199, 22, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(angle_at(c.x, c.y), c.angle);
        EXPECT_EQ(depth_at(c.x, c.y), c.depth);
    }
}

TEST_F(WordTunnelTest, TextureIsSevenBumpsPlusNoiseDrawnInRowOrder) {
    scene07_tick();
    const WordTunnel& s = word_tunnel_state();
    // Row 0 has no wave along the length: 38 sin a + 14 sin 2a, a = 7k 2pi / 256.
    uint32_t reference = 6666;
    for (int k = 0; k < 256; ++k) {
        const double a = k * 7 * 6.283185307179586 / 256;
        const int w = static_cast<int>(38 * std::sin(a) + 14 * std::sin(2 * a));
        const int value = std::clamp(w + 70 + static_cast<int>(next_draw(reference, 8)), 2, 127);
        ASSERT_EQ(s.tunnel_texture[k], value) << k;
    }
    int low = 256, high = -1;
    for (int i = 0; i < kTunnelTextureBytes; ++i) {
        low = std::min<int>(low, s.tunnel_texture[i]);
        high = std::max<int>(high, s.tunnel_texture[i]);
    }
    EXPECT_GE(low, 2);
    EXPECT_LE(high, 127);
    EXPECT_GT(high - low, 80);
}

TEST_F(WordTunnelTest, ShadeTableKeepsTheTunnelAboveBlackAndLeavesTheWordColours) {
    scene07_tick();
    const uint8_t* shade = word_tunnel_state().shade_table;
    EXPECT_EQ(shade[0], 0);
    for (int c = 1; c < 128; ++c) ASSERT_EQ(shade[c], 1) << c;        // level 0
    for (int c = 0; c < 128; ++c) ASSERT_EQ(shade[15 * 256 + c], c);  // level 15
    for (int s = 0; s < 16; ++s) {
        for (int c = 128; c < 256; ++c) ASSERT_EQ(shade[s * 256 + c], c);
    }
    EXPECT_EQ(shade[7 * 256 + 100], 46);  // 100 * 7 / 15
    EXPECT_EQ(shade[1 * 256 + 14], 1);    // 0 raised to 1
    EXPECT_EQ(shade[1 * 256 + 15], 1);
    EXPECT_EQ(shade[1 * 256 + 30], 2);
}

TEST_F(WordTunnelTest, WordColoursAreSetBeforeTheLettersShowAndGlowOnTheEllipse) {
    run_until(scene07_tick, 170);  // 2428 ms
    const Palette& p = word_tunnel_state().palette;
    EXPECT_EQ(count_at_least(128), 0);
    EXPECT_EQ(palette_entry(p, 200), (std::vector<int>{6, 4, 3}));    // base x 4/35
    EXPECT_EQ(palette_entry(p, 231), (std::vector<int>{58, 40, 30}));
    EXPECT_EQ(palette_entry(p, 232), (std::vector<int>{4, 2, 7}));    // base x 4/27
    EXPECT_EQ(palette_entry(p, 255), (std::vector<int>{30, 19, 51}));
    EXPECT_EQ(palette_entry(p, 199), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(palette_entry(p, 127), (std::vector<int>{63, 58, 54}));  // the warm ramp

    run_until(scene07_tick, 176);  // 2514 ms: both words, full size
    EXPECT_GT(count_at_least(233), 0);
    EXPECT_GT(count_at_least(201) - count_at_least(232), 0);

    draw_word_tunnel(7500);  // halfway to the ellipse, G = 0.506
    EXPECT_EQ(palette_entry(p, 231), (std::vector<int>{58, 41, 37}));
    EXPECT_EQ(palette_entry(p, 200), (std::vector<int>{6, 4, 3}));
    draw_word_tunnel(10000);  // on the ellipse, G = 1
    EXPECT_EQ(palette_entry(p, 231), (std::vector<int>{58, 43, 45}));
}

TEST_F(WordTunnelTest, FigureShrinksAwayBeforeTwelveSeconds) {
    scene07_tick();
    draw_word_tunnel(11800);
    EXPECT_GT(count_at_least(200), 0);
    draw_word_tunnel(12000);  // S = 0.5
    EXPECT_EQ(count_at_least(128), 0);
}

TEST_F(WordTunnelTest, TunnelTurnsFlowsAndDarkensInTheLastSeconds) {
    scene07_tick();
    const WordTunnel& s = word_tunnel_state();
    struct Case {
        uint32_t t;
        int level_far;  // depth_level[0]
    };
    const Case cases[] = {{1000, 15}, {10999, 15}, {11000, 15}, {11600, 14}, {13500, 11}, {16000, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        draw_word_tunnel(c.t);
        EXPECT_EQ(s.depth_level[0], c.level_far);
        EXPECT_EQ(s.depth_level[255], 0);
        EXPECT_EQ(s.depth_level[128], c.level_far * 127 * 127 / 65025);
    }
    // A pixel near a corner (depth 27, full light) shows the texel its
    // angle and depth select, turned by e = 25 + trunc(14 sin 0.6) = 32 and
    // moved on by f0 = 71.
    draw_word_tunnel(1000);
    const int e = 32;
    const int f0 = 71;
    const uint8_t texel =
        s.tunnel_texture[((depth_at(2, 2) + f0) & 255) * 256 + ((angle_at(2, 2) + e) & 255)];
    EXPECT_EQ(pixel(2, 2), s.shade_table[s.depth_level[depth_at(2, 2)] * 256 + texel]);
    EXPECT_EQ(s.depth_level[depth_at(2, 2)], 15 * 228 * 228 / 65025);
}

TEST_F(WordTunnelTest, DroneRisesAndFadesOnceAndTheBubblesPlayAfterFiveSeconds) {
    start_show_sound();
    // Loading takes scene time on a real machine: it must not count.
    sound_call_hook() = [](const SoundCall& call) {
        if (std::string(call.operation) == "load_sound") advance_scene_clock();
    };
    const int passes = run_scene(scene07_tick, 2000);
    EXPECT_EQ(passes, 1121);
    const std::vector<RecordedCall> loads = calls_named("load_sound");
    ASSERT_EQ(loads.size(), 2u);
    const std::vector<RecordedCall> frees = calls_named("free_sound");
    ASSERT_EQ(frees.size(), 2u);
    const int64_t bubbles = frees[0].args[0];
    const int64_t drone = frees[1].args[0];
    ASSERT_GE(bubbles, 0);
    ASSERT_GE(drone, 0);
    // The loads ran before the scene clock restarted: their elapsed times
    // count from the previous start, so compare from the drone on.
    EXPECT_EQ(loads[0].path, "audios\\bulles.wav");
    EXPECT_EQ(loads[1].path, "audios\\drone.wav");
    const std::vector<RecordedCall> after_loads(recorded_calls().begin() + 2, recorded_calls().end());
    const std::vector<RecordedCall> expected = {
        {"play_sound_full", "", {drone, 3, 0, 200}, 2},
        {"ramp_sound_volume", "", {drone, 90, 3000}, 2},
        {"ramp_sound_pitch", "", {drone, 140, 15000}, 2},
        {"play_sound_full", "", {bubbles, 0, 170, 120}, 352},
        {"ramp_sound_volume", "", {drone, 0, 2500}, 946},
        {"free_sound", "", {bubbles}, 1120},
        {"free_sound", "", {drone}, 1120},
    };
    EXPECT_EQ(after_loads, expected);
    EXPECT_EQ(word_tunnel_state().drone_sound, -1);
    EXPECT_EQ(word_tunnel_state().bubbles_sound, -1);
}

TEST_F(WordTunnelTest, WithoutATableTheSceneIsBlackAndTheDroneStillFades) {
    start_show_sound();
    WordTunnel& s = word_tunnel_state();
    set_scene_allocator(allocate_counting);
    allocations = 0;
    refused = 1;  // the depth table
    int non_black = 0, lit_palette = 0;
    const int passes = run_scene(scene07_tick, 2000, [&](uint32_t) {
        non_black += !frame_all_zero();
        for (uint8_t v : current_palette()) lit_palette += v != 0;
    });
    EXPECT_EQ(passes, 1121);
    EXPECT_EQ(allocations, 3);
    EXPECT_EQ(non_black, 0);
    EXPECT_EQ(lit_palette, 0);
    EXPECT_EQ(s.angle_table, nullptr);  // freed with the scene
    EXPECT_TRUE(calls_named("play_sound_full").size() == 1u);  // the drone, no bubbles
    const std::vector<RecordedCall> fades = calls_named("ramp_sound_volume");
    ASSERT_EQ(fades.size(), 2u);
    EXPECT_EQ(fades[1].args[1], 0);
    EXPECT_EQ(fades[1].elapsed, 946u);
}

}  // namespace
