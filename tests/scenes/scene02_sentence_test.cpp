// Scene 2: the particles taken from the written text, the letters' timing
// and colours, the cues, the crumbling, and the scene without its table.
#include "scenes/scene02_sentence.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "scenes/scenes.h"
#include "scene_sound_harness.h"
#include "video/draw.h"
#include "video/font.h"

namespace {

// An allocator that always fails, for running the scene without its particle table.
void* refuse_allocation(size_t) { return nullptr; }

class SentenceTest : public ShowSceneTest {
protected:
    // Tests may stop in the middle of the scene, so its timed state is abandoned here before the
    // base class tears down.
    void TearDown() override {
        Sentence& s = sentence_state();
        abandon(s.timed);
        ShowSceneTest::TearDown();
    }

    // Overwrites the start of the scene's own table and sets the count. Call it after the first
    // tick, which fills the table, and with no more than kMaxTextParticles entries, as nothing is
    // checked here.
    static void use_particles(const std::vector<TextParticle>& particles) {
        Sentence& s = sentence_state();
        for (size_t i = 0; i < particles.size(); ++i) s.particles[i] = particles[i];
        s.particle_count = static_cast<int32_t>(particles.size());
    }
};

TEST_F(SentenceTest, ParticlesAreTheLitPixelsOfTheThreeLinesWithTheirDraws) {
    scene02_tick();
    const Sentence& s = sentence_state();
    ASSERT_NE(font_tall, nullptr);  // kept for the scene's duration

    // The lines written again with the tall font, scanned row by row.
    struct Lit {
        int x, y, letter, column;
    };
    std::vector<Lit> lit;
    // Characters in the lines before the current one, spaces included, so that letters are
    // numbered through the whole sentence.
    int letters = 0;
    for (const SentenceLine& line : kSentence) {
        const int len = static_cast<int>(std::strlen(line.text));
        // Centres the line at 8 pixels per character: the first, with 35 characters, starts at
        // (320 - 280) / 2 = 20.
        const int x0 = (320 - 8 * len) / 2;
        clear_frame(0);
        draw_text(x0, line.y, line.text, 1, text_tall);
        // The scan order matters: the table is compared entry by entry, and the random draws below
        // follow the same order.
        for (int y = line.y; y < line.y + 16; ++y) {
            for (int col = 0; col < 8 * len; ++col) {
                // Column 17 of the second line, for example, belongs to letter 35 + 17 / 8 = 37.
                if (get_pixel(x0 + col, y)) lit.push_back({x0 + col, y, letters + col / 8, col});
            }
        }
        letters += len;
    }
    EXPECT_EQ(letters, 68);
    // Each line's first letter, with the total as a fourth entry that closes the last line.
    EXPECT_EQ((std::vector<int>(s.line_start, s.line_start + 4)), (std::vector<int>{0, 35, 52, 68}));
    ASSERT_LT(lit.size(), static_cast<size_t>(kMaxTextParticles));
    ASSERT_EQ(s.particle_count, static_cast<int32_t>(lit.size()));

    // The scene's starting seed. Each particle takes three draws, for vx, vy and delay in that
    // order, so one draw more or less would shift all later values.
    uint32_t reference = 3838;
    for (size_t i = 0; i < lit.size(); ++i) {
        SCOPED_TRACE(i);
        const TextParticle& p = s.particles[i];
        ASSERT_EQ(p.x, lit[i].x);
        ASSERT_EQ(p.y, lit[i].y);
        ASSERT_EQ(p.letter, lit[i].letter);
        const int vx = -static_cast<int>(next_draw(reference, 14)) - 2;
        const int vy = static_cast<int>(next_draw(reference, 9)) - 2;
        // The delay grows by 40 for each letter from the line's own start, not the sentence's, so
        // all three lines crumble from the left together.
        const int delay = (lit[i].column / 8) * 40 + static_cast<int>(next_draw(reference, 500));
        ASSERT_EQ(p.vx, vx);
        ASSERT_EQ(p.vy, vy);
        ASSERT_EQ(p.delay, delay);
    }
}

TEST_F(SentenceTest, LettersAppearOneBy85MsFlashingWhiteAndThenShimmering) {
    scene02_tick();
    const Sentence& s = sentence_state();
    struct Case {
        uint32_t elapsed;
        int newest;  // last letter shown, -1 none
    };
    // 714, 728, 871, 885, 6485 and 6500 ms.
    const Case cases[] = {{50, -1}, {51, 0}, {61, 0}, {62, 1}, {454, 66}, {455, 67}};
    // The newest letter fits (ms - 800) / 85 truncated toward zero. That is why letter 0 is
    // already there at 728 ms, where -72 / 85 gives 0, but not at 714 ms, where -86 / 85 gives -1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        draw_sentence(c.elapsed);
        int wrong = 0;
        for (int32_t i = 0; i < s.particle_count; ++i) {
            const TextParticle& p = s.particles[i];
            // Counts the particles whose visibility disagrees with their letter's turn, in either
            // direction.
            wrong += (pixel(p.x, p.y) != 0) != (p.letter <= c.newest);
        }
        EXPECT_EQ(wrong, 0);
    }

    struct Colour {
        uint32_t elapsed;
        int letter;
        uint8_t colour;  // 0: not shown
    };
    // At 1300 ms letter 0 has shown for 584 ms, letter 1 for 415, letter 2
    // for 330; the shimmer is (1300 / 90 + letter) % 3 + 45.
    const Colour colours[] = {{62, 0, 63}, {62, 1, 63}, {91, 0, 47}, {91, 1, 45},
                              {91, 2, 63}, {91, 5, 63}, {91, 6, 0},  {96, 1, 46}};
    // A letter is still white after 330 ms and shimmers after 415 ms. At 1300 ms letter 1 has (14
    // + 1) % 3 + 45 = 45.
    for (const Colour& c : colours) {
        SCOPED_TRACE(testing::Message() << c.elapsed << " letter " << c.letter);
        draw_sentence(c.elapsed);
        int pixels = 0;
        for (int32_t i = 0; i < s.particle_count; ++i) {
            const TextParticle& p = s.particles[i];
            if (p.letter != c.letter) continue;
            ++pixels;
            EXPECT_EQ(pixel(p.x, p.y), c.colour);
        }
        // Guards against a letter without particles, such as a space, for which the loop would
        // check nothing.
        EXPECT_GT(pixels, 0);
    }
}

TEST_F(SentenceTest, CuesWithFallingPitchesAndThePicturesWithoutTheSample) {
    start_show_sound();
    const std::vector<uint64_t> with_sound = picture_hashes(scene02_tick);
    // One picture for each even elapsed value from 0 to 908; the sample is freed at 910.
    ASSERT_EQ(with_sound.size(), 455u);
    const std::vector<RecordedCall> loads = calls_named("load_sound");
    ASSERT_FALSE(calls_named("free_sound").empty());
    const int64_t id = calls_named("free_sound")[0].args[0];
    ASSERT_GE(id, 0);
    // A cue falls on the first picture that shows its line's first letter. Letter 35 is due at 800
    // + 35 * 85 = 3775 ms; elapsed 264 is 3771 ms, so the cue comes at 266. The last argument
    // drops by 40 from line to line.
    const std::vector<RecordedCall> expected = {
        {"load_sound", "audios\\point.wav", {}, 0},
        {"play_sound_full", "", {id, 0, 110, 256}, 52},   // letter 0
        {"play_sound_full", "", {id, 0, 110, 216}, 266},  // letter 35
        {"play_sound_full", "", {id, 0, 110, 176}, 366},  // letter 52
        {"free_sound", "", {id}, 910},
    };
    EXPECT_EQ(recorded_calls(), expected);
    EXPECT_EQ(sentence_state().point_sound, -1);
    EXPECT_EQ(font_tall, nullptr);

    recorded_calls().clear();
    hide_sound_files();
    // With the sound files hidden the scene must draw the same pictures, and the only call left is
    // the attempt to load.
    EXPECT_EQ(picture_hashes(scene02_tick), with_sound);
    ASSERT_EQ(recorded_calls().size(), 1u);
    EXPECT_EQ(recorded_calls()[0].operation, "load_sound");
}

TEST_F(SentenceTest, SeveralLineStartsPassedInOneFrameAllAnnounceThemselves) {
    start_show_sound();
    scene02_tick();
    const int64_t id = sentence_state().point_sound;
    ASSERT_GE(id, 0);
    recorded_calls().clear();
    // Jumps past the line starts at 716, 3775 and 5220 ms in a single draw. The second draw must
    // add no cue, so each line announces itself once.
    draw_sentence(400);  // 5714 ms: past the start of all three lines
    draw_sentence(402);
    const std::vector<RecordedCall> plays = calls_named("play_sound_full");
    ASSERT_EQ(plays.size(), 3u);
    EXPECT_EQ(plays[0].args, (std::vector<int64_t>{id, 0, 110, 256}));
    EXPECT_EQ(plays[1].args, (std::vector<int64_t>{id, 0, 110, 216}));
    EXPECT_EQ(plays[2].args, (std::vector<int64_t>{id, 0, 110, 176}));
}

TEST_F(SentenceTest, ParticlesDriftFallAndDarkenFromTheirDelayOn) {
    run_until(scene02_tick, 2);
    // The table is replaced only after the first pictures have built it. The fields are x, y,
    // letter, vx, vy and delay, and h fits ms - 8200 - delay.
    use_particles({
        {100, 100, 0, -10, 4, 0},     // h = 800 at 9000 ms
        {200, 60, 1, -3, -2, 300},    // h = 500: quotients truncate toward zero
        {150, 150, 2, -2, 0, -2400},  // h = 3200: darkened away
        {50, 50, 3, -5, 0, 30000},    // h < 0: still in place
    });
    run_until(scene02_tick, 630);  // 9000 ms
    // The sideways shift fits vx * h / 400: -10 * 800 / 400 = -20 takes x from 100 to 80. The 9
    // lines down are 4 * 800 / 400 = 8 from vy and one more from falling.
    EXPECT_EQ(pixel(80, 109), 46 - 800 / 70);  // (100 + 0) % 3 + 45, darkened
    // -3 * 500 / 400 is -3.75 and counts as -3; -2 * 500 / 400 is -2.5 and counts as -2.
    EXPECT_EQ(pixel(197, 58), 47 - 500 / 70);
    EXPECT_EQ(pixel(50, 50), 46);              // (100 + 3) % 3 + 45
    // Exactly three lit pixels in the whole frame, so the third particle is not drawn anywhere:
    // its colour 45 less 3200 / 70 = 45 is 0.
    EXPECT_EQ(kFrameBytes - count_pixels(0), 3);

    // During the fade the waiting particle is still drawn at its place.
    run_until(scene02_tick, 850);  // 12142 ms, progress 428
    EXPECT_EQ(pixel(50, 50), 47);  // (134 + 3) % 3 + 45
    // The fade works on the palette alone, so the pixel above keeps its index while entry 63 drops
    // from (60, 50, 42).
    EXPECT_EQ(palette_entry(current_palette(), 63), (std::vector<int>{34, 28, 24}));  // x 0.572
}

TEST_F(SentenceTest, PaletteIsAWarmRampSetOnEveryPicture) {
    run_until(scene02_tick, 2);
    const Palette& p = current_palette();
    EXPECT_EQ(palette_entry(p, 0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(palette_entry(p, 1), (std::vector<int>{0, 0, 0}));
    // Red fits a straight ramp, 60 * 32 / 63 = 30, while green and blue follow the square of the
    // index: 50 * 32 * 32 / (63 * 63) = 12. Dark entries therefore lean to red.
    EXPECT_EQ(palette_entry(p, 32), (std::vector<int>{30, 12, 10}));
    EXPECT_EQ(palette_entry(p, 45), (std::vector<int>{42, 25, 21}));
    EXPECT_EQ(palette_entry(p, 63), (std::vector<int>{60, 50, 42}));
    EXPECT_EQ(palette_entry(p, 64), (std::vector<int>{0, 0, 0}));
    // Another palette shown meanwhile is replaced by the next picture.
    Palette other{};
    other.fill(9);
    set_palette(other);
    run_until(scene02_tick, 4);
    EXPECT_EQ(palette_entry(current_palette(), 63), (std::vector<int>{60, 50, 42}));
}

TEST_F(SentenceTest, WithoutItsTableTheSceneIsBlackButTheCuesKeepTheirTimes) {
    start_show_sound();
    // Set before the first tick, since that is when the scene asks for its table.
    set_scene_allocator(refuse_allocation);
    int non_black = 0;
    const int passes = run_scene(scene02_tick, 2000, [&](uint32_t) { non_black += !frame_all_zero(); });
    EXPECT_EQ(passes, 911);
    EXPECT_EQ(non_black, 0);
    std::vector<uint32_t> times;
    for (const RecordedCall& c : calls_named("play_sound_full")) times.push_back(c.elapsed);
    // The same times as with the table, which shows that the cues depend on the clock and the line
    // starts, not on the particles.
    EXPECT_EQ(times, (std::vector<uint32_t>{52, 266, 366}));
}

}  // namespace
