// Scene 12: the quickening beats and the sounds of the burst, the trembling
// word and its draws, the burst into particles, their motion, cooling and
// clipping, the flash, and the palettes.
#include "scenes/scene12_letter_burst.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "scenes/scenes.h"
#include "scene_sound_harness.h"
#include "video/draw.h"
#include "video/font.h"

namespace {

// Drives the letter burst scene in two ways and checks sound calls, pixels, palettes and random
// draws against values worked out here. Some tests tick it frame by frame on the frozen clock;
// others call its drawing, burst or motion functions directly after setting fields of the one
// state that letter_burst_state() returns. Tests that draw the word or burst its masks first run
// the scene to time 2, so that its setup is done before they change the state. Expected pictures
// are drawn into the same frame buffer, so the scene's own picture has to be copied out before the
// buffer is cleared.
std::vector<uint8_t> frame_copy() { return std::vector<uint8_t>(frame_buffer, frame_buffer + kFrameBytes); }

// Lit pixels of the word's glyphs in the 8 x 16 font.
int lit_pixels_of_amour() {
    // The tall font is built only for this count and freed again before returning, so it does not
    // stay behind in the global font_tall.
    build_font_tall();
    int lit = 0;
    for (char c : std::string("AMOUR")) {
        // glyph_index turns the character code into a glyph number; a glyph takes 16 bytes, one
        // per row, so the set bits of those bytes are its lit pixels.
        const uint8_t* rows = font_tall->glyph_data + font_tall->glyph_index[static_cast<uint8_t>(c)] * 16;
        for (int r = 0; r < 16; ++r) lit += std::popcount(rows[r]);
    }
    free_font(&font_tall);
    return lit;
}

// Fixture for the burst tests. It adds the cleanup of a scene stopped halfway and two helpers that
// put a lone particle in place and give the resting centre of a letter.
class LetterBurstTest : public ShowSceneTest {
protected:
    void TearDown() override {
        // The scene has to release what it holds before the base class takes down the surroundings
        // it runs in. When the scene has already ended or was never ticked, abandon() returns at
        // once.
        abandon(letter_burst_state().timed);
        ShowSceneTest::TearDown();
    }

    // One particle alone in the scene.
    static void place_particle(float x, float y, uint8_t size, uint8_t offset) {
        // The velocity is left as it was, which is enough for tests that only draw the particle
        // and do not move it.
        LetterBurst& s = letter_burst_state();
        s.particle_count = 1;
        s.particles.x[0] = x;
        s.particles.y[0] = y;
        s.particles.size[0] = size;
        s.particles.colour_offset[0] = offset;
    }

    static float centre_of(int32_t letter, float size) {
        // Letters stand 40 pixels apart at size 60 and spread with the size, around letter 2 at x
        // = 160. At size 60 the centres are 80, 120, 160, 200 and 240; at size 66 letter 0 moves
        // out to 72.
        return 160.0f + static_cast<float>((letter - 2) * 40) * size / 60.0f;
    }
};

TEST_F(LetterBurstTest, BeatsQuickenUntilTheBurstThenTwoSlowBeatsAndTheRumbleFades) {
    start_show_sound();
    const std::vector<uint64_t> with_sound = picture_hashes(scene12_tick);
    // The recorded loads do not carry the ids they returned, so the ids are read back from the
    // frees, which come in the same order as the loads. The count is asserted first because the
    // next lines index this list.
    const std::vector<RecordedCall> frees = calls_named("free_sound");
    ASSERT_EQ(frees.size(), 4u);
    const int64_t coeur = frees[0].args[0], souffle = frees[1].args[0], claque = frees[2].args[0],
                  infra = frees[3].args[0];

    std::vector<RecordedCall> expected = {
        {"load_sound", "audios\\coeur.wav", {}, 0},
        {"load_sound", "audios\\souffle.wav", {}, 0},
        {"load_sound", "audios\\claque.wav", {}, 0},
        {"load_sound", "audios\\infra.wav", {}, 0},
        {"play_sound_full", "", {souffle, 3, 0, 300}, 0},
        {"ramp_sound_volume", "", {souffle, 140, 11000}, 0},
        {"ramp_sound_pitch", "", {souffle, 560, 11000}, 0},
    };
    // Each beat at the first step at or after its plan, louder and higher
    // with the time, the next plan one interval on.
    int32_t planned = 300;
    uint32_t e = 2;
    // The scene steps on even frames, so time advances by 28 or 29 ms. The shortest interval is
    // 130 ms, so one step can never owe two beats.
    for (; e * 1000 / 70 < 11000; e += 2) {
        const int32_t t = static_cast<int32_t>(e * 1000 / 70);
        if (t < planned) continue;
        expected.push_back({"play_sound_full", "", {coeur, 0, 180 + 25 * t / 11000, 256 + 110 * t / 11000}, e});
        // The interval is taken at the time of the step but added to the plan, not to the step.
        // The first beat sounds at 314 ms, yet the second is planned from 300, so the delay of a
        // step does not build up.
        planned += beat_interval(t);
    }
    ASSERT_EQ(e, 770u);          // 11000 ms
    ASSERT_GT(planned, 11000);   // no beat due in the step of the burst
    ASSERT_EQ(expected.size(), 7u + 30u);
    const std::vector<RecordedCall> burst = {
        {"ramp_sound_volume", "", {souffle, 0, 250}, 770},
        {"play_sound_full", "", {claque, 0, 135, 90}, 770},
        {"play_sound_full", "", {coeur, 0, 110, 140}, 770},
        {"play_sound_ex", "", {infra, 3, 150}, 770},
        {"ramp_sound_volume", "", {infra, 0, 6500}, 770},
        {"play_sound_full", "", {coeur, 0, 120, 200}, 996},   // 14228 ms: e = 3228 > 3200
        {"play_sound_full", "", {coeur, 0, 90, 190}, 1100},   // 15714 ms: e = 4714 > 4700
        {"ramp_sound_volume", "", {infra, 0, 1500}, 1156},    // the first step of the fade-out
    };
    expected.insert(expected.end(), burst.begin(), burst.end());
    for (int64_t id : {coeur, souffle, claque, infra}) expected.push_back({"free_sound", "", {id}, 1260});
    EXPECT_EQ(recorded_calls(), expected);
    // The first beat: 314 ms, volume 180, pitch 256 + 3.
    EXPECT_EQ(recorded_calls()[7], (RecordedCall{"play_sound_full", "", {coeur, 0, 180, 259}, 22}));

    // Cleared so that the count below covers the second run alone. Four calls in total mean that,
    // after failed loads, the scene neither plays, ramps nor frees anything, while its pictures
    // stay the same.
    recorded_calls().clear();
    hide_sound_files();
    EXPECT_EQ(picture_hashes(scene12_tick), with_sound);
    EXPECT_EQ(recorded_calls().size(), 4u);  // the four loads
}

TEST_F(LetterBurstTest, WordBurstsOnceAtTheFirstStepFrom11000MsAndItsParticlesMoveAtOnce) {
    run_until(scene12_tick, 768);  // 10971 ms
    LetterBurst& s = letter_burst_state();
    ASSERT_EQ(s.exploded, 0);
    // The envelope reads last_beat and beat_gap from the shared state, so the size is worked out
    // before the step that bursts the word can touch them.
    const float word_size = letter_size(11000, scene12_beat_envelope(11000));

    advance_scene_clock();
    scene12_tick();  // 769: not a step
    advance_scene_clock();
    scene12_tick();  // 770: 11000 ms
    ASSERT_EQ(s.exploded, 1);
    const int lit = lit_pixels_of_amour();
    ASSERT_GT(lit, 0);
    // A font pixel fills 2 x 2 texels of the 32 x 32 mask, hence the factor 4. The equality holds
    // only while the word stays within MAX_PARTICLES, beyond which texels are dropped.
    EXPECT_EQ(s.particle_count, 4 * lit);

    // The first particle comes from the top-left set texel of the A; it has
    // already moved for the 29 ms since the previous step.
    const uint8_t* a = s.letters.masks;
    int first = 0;
    while (!a[first]) ++first;
    // Adding 0.5 takes the middle of the texel, subtracting 16 measures it from the middle of the
    // mask, and word_size / 32 turns texels into pixels. At size 64, column 8 lies (8.5 - 16) * 2
    // = -15 pixels from the centre of its letter.
    const float px = (static_cast<float>(first % 32) + 0.5f - 16.0f) * word_size / 32.0f + centre_of(0, word_size);
    const float py = (static_cast<float>(first / 32) + 0.5f - 16.0f) * word_size / 32.0f + 100.0f;
    // The steps at frames 768 and 770 fall on 10971 and 11000 ms. The stored velocity is already
    // the damped one, and it is also the one the particle moved with, so it can be used here as it
    // stands.
    const float dt = 0.029f;
    EXPECT_FLOAT_EQ(s.particles.x[0], px + dt * s.particles.vx[0]);
    EXPECT_FLOAT_EQ(s.particles.y[0], py + dt * s.particles.vy[0]);
    // With a velocity of zero the position check on x would pass even if the particle had not
    // moved.
    EXPECT_NE(s.particles.vx[0], 0.0f);

    // Later steps neither burst again nor draw random numbers.
    const uint32_t state = s.random.rand_state;
    run_until(scene12_tick, 900);
    EXPECT_EQ(s.particle_count, 4 * lit);
    EXPECT_EQ(s.random.rand_state, state);
}

TEST_F(LetterBurstTest, At10999MsTheWordStillTrembles) {
    run_until(scene12_tick, 2);
    LetterBurst& s = letter_burst_state();
    // No beat falls due and the last one is long over, so the swell is 0 and the palette
    // difference checked below does not come from a beat.
    s.next_beat = 20000;
    s.last_beat = -10000;
    // Called directly because the clock never shows this time: frame 769 is 10985 ms and frame 770
    // is already 11000.
    draw_letter_burst(10999);
    EXPECT_EQ(s.exploded, 0);
    EXPECT_EQ(s.particle_count, 0);
    EXPECT_FALSE(frame_all_zero());
    EXPECT_NE(s.palette_out, s.palette_red);  // the blend toward the bright ramp
}

TEST_F(LetterBurstTest, TremblingWordDrawsTenNumbersPerStepOffsetsXThenYPerLetter) {
    run_until(scene12_tick, 2);
    LetterBurst& s = letter_burst_state();
    struct Case {
        int32_t t;
        int32_t since_beat;  // ms since the latest beat
        int32_t amplitude;
    };
    const Case cases[] = {
        {100, 20000, 0},   // rand_below(1) still steps the generator
        {9000, 20000, 4},  // trunc(0.818^2 * 7)
        {9000, 10, 5},     // a strong swell adds one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        s.next_beat = 20000;
        s.beat_gap = 550;
        s.last_beat = c.t - c.since_beat;
        // A copy taken before drawing. Replaying the draws on it must give the same offsets and,
        // at the end, the same generator state, which shows that the scene drew exactly ten
        // numbers.
        uint32_t state = s.random.rand_state;
        draw_letter_burst(c.t);
        const std::vector<uint8_t> drawn = frame_copy();
        EXPECT_EQ(s.exploded, 0);

        const int32_t env = scene12_beat_envelope(c.t);
        const float size = letter_size(c.t, env);
        clear_frame(0);
        for (int32_t j = 0; j < 5; ++j) {
            // A draw below 2a + 1, less a, is an offset from -a to a: amplitude 4 draws 0..8 and
            // gives -4..4. X and y are drawn in separate statements because their order decides
            // which number goes where.
            const uint32_t n = static_cast<uint32_t>(2 * c.amplitude + 1);
            const int32_t rx = static_cast<int32_t>(next_draw(state, n)) - c.amplitude;
            const int32_t ry = static_cast<int32_t>(next_draw(state, n)) - c.amplitude;
            draw_letter(s.letters, j, centre_of(j, size) + static_cast<float>(rx), 100.0f + static_cast<float>(ry),
                        size, size, 0.0f, env * 8 / 1000 + 25, 30, 0);
        }
        EXPECT_TRUE(drawn == frame_copy());
        EXPECT_EQ(s.random.rand_state, state);
    }
}

TEST_F(LetterBurstTest, BurstKeepsTheFirst2400TexelsInLetterRowColumnOrder) {
    run_until(scene12_tick, 2);
    LetterBurst& s = letter_burst_state();
    // Every texel of the five glyph cells set: 5 x 32 x 16 = 2560.
    for (int32_t l = 0; l < 5; ++l) {
        // The glyph cell is 16 texels wide and starts at column 8 of the 32-wide mask. The 2560
        // texels set here are 160 more than the particles can hold, which forces the limit to act.
        for (int32_t r = 0; r < 32; ++r) std::memset(s.letters.masks + l * 1024 + r * 32 + 8, 1, 16);
    }
    uint32_t state = s.random.rand_state;
    const float size = 64.0f;
    burst_letters(size);
    ASSERT_EQ(s.particle_count, MAX_PARTICLES);
    // The bound passed does not matter, since even a bound of 1 steps the generator. 5 x 2400 =
    // 12000 steps must land on the scene's state.
    for (int i = 0; i < 5 * MAX_PARTICLES; ++i) next_draw(state, 1);
    EXPECT_EQ(s.random.rand_state, state);  // five draws per particle, none for the dropped ones

    // Particle 2399 is texel 351 of the R: row 21, column 23.
    struct Case {
        int index;
        int32_t letter, row, column;
    };
    // The entries sit where the order turns: the last texel of a row, the first of the next row,
    // and the first of the next letter after 16 x 32 = 512. For the last one, 2399 - 4 x 512 = 351
    // = 21 x 16 + 15, and 8 + 15 is column 23.
    const Case cases[] = {{0, 0, 0, 8}, {15, 0, 0, 23}, {16, 0, 1, 8}, {512, 1, 0, 8}, {2399, 4, 21, 23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_FLOAT_EQ(s.particles.x[c.index],
                        (static_cast<float>(c.column) + 0.5f - 16.0f) * size / 32.0f + centre_of(c.letter, size));
        EXPECT_FLOAT_EQ(s.particles.y[c.index], (static_cast<float>(c.row) + 0.5f - 16.0f) * size / 32.0f + 100.0f);
    }
    // Each particle leaves outward at 40..339 pixels per second, lifted by 40.
    for (int i = 0; i < s.particle_count; ++i) {
        // Adding 40 to vy takes the lift out again, leaving the outward speed alone; the extra
        // 0.01 in the bound allows for float rounding.
        const float speed = std::hypot(s.particles.vx[i], s.particles.vy[i] + 40.0f);
        ASSERT_LE(speed, 339.01f) << i;
        ASSERT_LE(s.particles.colour_offset[i], 11) << i;
        ASSERT_TRUE(s.particles.size[i] == 1 || s.particles.size[i] == 2) << i;
    }
}

TEST_F(LetterBurstTest, ParticlesSlowDownFallAndMoveWithTheirNewVelocity) {
    LetterBurst& s = letter_burst_state();
    struct Case {
        float dt;
        float vx, vy, x, y;  // after one move from (10, 10) at (100, -50)
    };
    // Damping comes before gravity, and the move comes last. For 0.5 s, vy = -50 * 0.2 + 30 = 20,
    // then y = 10 + 0.5 * 20 = 20. Without the lower limit of 0 on the damping, a long step would
    // turn the particle round.
    const Case cases[] = {
        {0.5f, 20.0f, 20.0f, 20.0f, 20.0f},  // damp 0.2, gravity 30
        {1.0f, 0.0f, 60.0f, 10.0f, 70.0f},   // damp 0 at most
        {0.0f, 100.0f, -50.0f, 10.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        s.particle_count = 1;
        s.particles.x[0] = 10.0f;
        s.particles.y[0] = 10.0f;
        s.particles.vx[0] = 100.0f;
        s.particles.vy[0] = -50.0f;
        move_particles(c.dt);
        EXPECT_FLOAT_EQ(s.particles.vx[0], c.vx);
        EXPECT_FLOAT_EQ(s.particles.vy[0], c.vy);
        EXPECT_FLOAT_EQ(s.particles.x[0], c.x);
        EXPECT_FLOAT_EQ(s.particles.y[0], c.y);
    }
}

TEST_F(LetterBurstTest, ParticlesCoolDownTheFireRampAndStayWhollyOnTheScreen) {
    struct Case {
        float x, y;
        uint8_t size, offset;
        int32_t e;
        int32_t left, top, colour;  // -1: not drawn
    };
    // The colour is 64 + offset + e / 85 in whole numbers, and the particle vanishes once offset +
    // e / 85 reaches 64. One that would cross an edge is dropped whole, not cut: at x = 319.2,
    // size 2 would need column 320, while size 1 still fits.
    const Case cases[] = {
        {318.5f, 100.0f, 2, 0, 0, 318, 100, 64},
        {319.2f, 100.0f, 2, 0, 0, -1, 0, 0},
        {319.2f, 100.0f, 1, 3, 0, 319, 100, 67},
        {10.9f, 198.9f, 2, 0, 0, 10, 198, 64},
        {10.0f, 199.0f, 2, 0, 0, -1, 0, 0},
        {-1.5f, 10.0f, 1, 0, 0, -1, 0, 0},
        {50.0f, 50.0f, 1, 11, 84, 50, 50, 75},
        {50.0f, 50.0f, 1, 11, 85, 50, 50, 76},
        {50.0f, 50.0f, 1, 11, 4504, 50, 50, 127},  // 52 + 11
        {50.0f, 50.0f, 1, 11, 4505, -1, 0, 0},     // 53 + 11: cooled to black
        {50.0f, 50.0f, 2, 0, 5439, 50, 50, 127},
        {50.0f, 50.0f, 2, 0, 5440, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " e " << c.e);
        clear_frame(0);
        place_particle(c.x, c.y, c.size, c.offset);
        draw_particles(c.e);
        if (c.left < 0) {
            EXPECT_TRUE(frame_all_zero());
            continue;
        }
        // The pixel count together with two opposite corners fixes the square's size and place.
        // Index 127 is black in the palette but still counts as drawn, because the test reads
        // indexes, not colours.
        EXPECT_EQ(count_pixels(static_cast<uint8_t>(c.colour)), c.size * c.size);
        EXPECT_EQ(pixel(c.left, c.top), c.colour);
        EXPECT_EQ(pixel(c.left + c.size - 1, c.top + c.size - 1), c.colour);
    }
}

TEST_F(LetterBurstTest, FlashTurnsEveryEntryWhiteAndFadesBackIn400Ms) {
    run_until(scene12_tick, 2);
    LetterBurst& s = letter_burst_state();
    // Marked as burst by hand, so the draw shows the time after the burst without breaking up the
    // word; with no particles left, only the palette matters.
    s.exploded = 1;
    s.late_beats = 2;
    s.particle_count = 0;
    struct Case {
        int32_t e;
        std::vector<int> entry0, entry1;  // red ramp entry 1 is (4, 0, 0)
        bool back_to_red;
    };
    // At e = 399 each component moves by (63 - c) / 400 < 1: nothing is left.
    const std::vector<Case> cases = {
        {0, {63, 62, 58}, {63, 62, 58}, false},
        {200, {31, 31, 29}, {33, 31, 29}, false},
        {399, {0, 0, 0}, {4, 0, 0}, true},
        {400, {0, 0, 0}, {4, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e);
        draw_letter_burst(kBurstMs + c.e);
        EXPECT_EQ(palette_entry(s.palette_out, 0), c.entry0);
        EXPECT_EQ(palette_entry(s.palette_out, 1), c.entry1);
        EXPECT_EQ(s.palette_out == s.palette_red, c.back_to_red);
    }
}

TEST_F(LetterBurstTest, BeatGapsShrinkAndTheWordSwellsMoreTowardTheBurst) {
    // The gap falls with the square of the time: halfway, 550 - 420 / 4 = 445, where a straight
    // line would give 340. After 11000 ms it stays at 130.
    const int32_t intervals[][2] = {{0, 550}, {5500, 445}, {11000, 130}, {16000, 130}};
    for (const auto& c : intervals) EXPECT_EQ(beat_interval(c[0]), c[1]) << c[0];

    const struct {
        int32_t t, env;
        float size;
    } sizes[] = {{0, 0, 60.0f}, {0, 1000, 66.0f}, {11000, 0, 67.2f}, {11000, 1000, 83.328f}, {20000, 0, 67.2f}};
    for (const auto& c : sizes) EXPECT_NEAR(letter_size(c.t, c.env), c.size, 1e-4) << c.t << " " << c.env;

    LetterBurst& s = letter_burst_state();
    s.last_beat = 1000;
    s.beat_gap = 500;  // the swell lasts 300 ms
    // The swell jumps to 1000 on the beat and falls in a straight line: 150 of 300 ms later it is
    // 500. Times before the beat give 0.
    const int32_t envelope[][2] = {{999, 0}, {1000, 1000}, {1150, 500}, {1300, 0}, {1301, 0}};
    for (const auto& c : envelope) EXPECT_EQ(scene12_beat_envelope(c[0]), c[1]) << c[0];
}

TEST_F(LetterBurstTest, PalettesHoldTheRedAndBrightRampsOverOneFireRamp) {
    Palette red{}, bright{};
    // Filled with a value other than black, so that entries the builder fails to write show up in
    // the checks for zero.
    red.fill(9);
    bright.fill(9);
    build_burst_palettes(red, bright);
    const std::vector<std::vector<int>> red_entries = {
        {0, 0, 0, 0},      {1, 4, 0, 0},      {63, 63, 16, 12},  {64, 63, 63, 60}, {79, 63, 52, 20},
        {80, 63, 50, 18},  {95, 60, 14, 6},   {96, 58, 13, 6},   {111, 26, 3, 2},  {112, 25, 3, 2},
        {127, 0, 0, 0},    {128, 0, 0, 0},    {255, 0, 0, 0},
    };
    for (const auto& e : red_entries) EXPECT_EQ(palette_entry(red, e[0]), (std::vector<int>{e[1], e[2], e[3]})) << e[0];
    EXPECT_EQ(palette_entry(bright, 1), (std::vector<int>{40, 12, 4}));
    EXPECT_EQ(palette_entry(bright, 63), (std::vector<int>{63, 63, 58}));
    EXPECT_EQ(palette_entry(bright, 0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(palette_entry(bright, 128), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(std::equal(red.begin() + 64 * 3, red.begin() + 128 * 3, bright.begin() + 64 * 3));
}

}  // namespace
