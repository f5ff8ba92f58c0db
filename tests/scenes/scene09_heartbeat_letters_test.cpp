// Scene 9: the quickening beats, the word and its echoes at a beat, the ring
// of echoes, the blend toward red, and the music faded out and freed.
#include "scenes/scene09_heartbeat_letters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/music.h"
#include "audio/s3m_module.h"
#include "scenes/scenes.h"
#include "scene_sound_harness.h"
#include "video/draw.h"

namespace {

std::vector<uint8_t> frame_copy() { return std::vector<uint8_t>(frame_buffer, frame_buffer + kFrameBytes); }

// The steps' times (even ticks 2..978) at which the heart beats: the first at
// 600 ms, each next one planned 1000 ms minus 450 ms per 12 s after the time
// the last one was played, 550 ms from 12 s on.
std::vector<uint32_t> expected_beat_ticks() {
    std::vector<uint32_t> ticks;
    int32_t planned = 600;
    for (uint32_t e = 2; e < 980; e += 2) {
        const int32_t t = static_cast<int32_t>(e * 1000 / 70);
        if (t < planned) continue;
        ticks.push_back(e);
        planned += 1000 - std::min(t, 12000) * 450 / 12000;
    }
    return ticks;
}

class HeartbeatLettersTest : public ShowSceneTest {
protected:
    void TearDown() override {
        abandon(heartbeat_letters_state().timed);
        ShowSceneTest::TearDown();
    }

    // The word at rest (or swollen) as the toolkit draws it, over the frame.
    static void draw_word(float size, int32_t base) {
        const LetterMaskSet& letters = heartbeat_letters_state().letters;
        for (int32_t j = 0; j < 5; ++j) {
            draw_letter(letters, j, 160.0f + static_cast<float>((j - 2) * 40) * size / 60.0f, 100.0f, size,
                        size, 0.0f, base, 30, 0);
        }
    }

    static void draw_echo(float scale, int32_t glow) {
        const LetterMaskSet& letters = heartbeat_letters_state().letters;
        for (int32_t j = 0; j < 5; ++j) {
            draw_letter(letters, j, 160.0f + static_cast<float>((j - 2) * 40) * scale, 100.0f, 60.0f * scale,
                        60.0f * scale, 0.0f, 2, glow, 1);
        }
    }
};

TEST_F(HeartbeatLettersTest, BeatsQuickenToEvery550MsAndThePicturesDoNotNeedTheSample) {
    start_show_sound();
    ASSERT_EQ(music_load("audios\\nappe.s3m"), 0);
    std::vector<int32_t> planned_after_beat;
    std::vector<uint64_t> with_sound;
    run_scene(scene09_tick, 2000, [&](uint32_t elapsed) {
        if (elapsed % 2 == 0) with_sound.push_back(frame_hash());
        if (elapsed == 0) {
            // The init starts the 9-second fade of the music.
            EXPECT_EQ(music_state().ramp_to, 0);
            EXPECT_EQ(music_state().ramp_length, 9000u * 22050u / 1000u);
        }
        const HeartbeatLetters& s = heartbeat_letters_state();
        if (static_cast<size_t>(s.beat_count) > planned_after_beat.size()) planned_after_beat.push_back(s.next_beat);
    });
    EXPECT_EQ(music_state().module_loaded, 0);  // freed by the release

    const std::vector<uint32_t> beats = expected_beat_ticks();
    ASSERT_EQ(beats.front(), 42u);  // 600 ms exactly
    ASSERT_EQ(planned_after_beat.size(), beats.size());
    EXPECT_EQ(planned_after_beat[0], 1578);
    const int32_t id = static_cast<int32_t>(calls_named("free_sound").at(0).args[0]);
    std::vector<RecordedCall> expected = {{"load_sound", "audios\\coeur.wav", {}, 0}};
    for (uint32_t e : beats) expected.push_back({"play_sound_full", "", {id, 0, 230, 256}, e});
    expected.push_back({"free_sound", "", {id}, 980});
    EXPECT_EQ(recorded_calls(), expected);

    // Once past 12 s every plan lies 550 ms after the one before.
    for (size_t i = 1; i < beats.size(); ++i) {
        if (beats[i] * 1000 / 70 > 12000) {
            EXPECT_EQ(planned_after_beat[i] - planned_after_beat[i - 1], 550) << i;
        }
    }

    recorded_calls().clear();
    hide_sound_files();
    std::vector<uint64_t> silent;
    run_scene(scene09_tick, 2000, [&](uint32_t elapsed) {
        if (elapsed % 2 == 0) silent.push_back(frame_hash());
    });
    EXPECT_EQ(silent, with_sound);
    EXPECT_EQ(heartbeat_letters_state().beat_count, static_cast<int32_t>(beats.size()));
    ASSERT_EQ(recorded_calls().size(), 1u);
    EXPECT_EQ(recorded_calls()[0].operation, "load_sound");
}

TEST_F(HeartbeatLettersTest, AtTheFirstBeatTheSwollenWordCoversItsFirstEcho) {
    run_until(scene09_tick, 42);
    const HeartbeatLetters& s = heartbeat_letters_state();
    ASSERT_EQ(s.beat_count, 1);
    ASSERT_EQ(s.last_beat, 600);
    const std::vector<uint8_t> drawn = frame_copy();

    clear_frame(0);
    draw_echo(1.0f, 30);
    draw_word(75.0f, 32);
    EXPECT_TRUE(drawn == frame_copy());

    // mix = 600 / 14000 + 0.25
    Palette blend{};
    blend_palettes(blend, s.palette_calm, s.palette_red, 600.0f / 14000.0f + 0.25f);
    EXPECT_EQ(s.palette_out, blend);
}

TEST_F(HeartbeatLettersTest, EchoesAreDrawnInSlotOrderUntilTheyAreOlderThan1200Ms) {
    run_until(scene09_tick, 2);
    HeartbeatLetters& s = heartbeat_letters_state();
    const int32_t t = 5000;
    // Slot 0 is the oldest visible echo, slot 3 too old: ring order is not
    // time order, and the outlines overlap.
    const int32_t ages[4] = {1000, 200, 600, 1201};
    for (int32_t i = 0; i < 4; ++i) s.echo_ring[i] = t - ages[i];
    s.echo_count = 4;
    s.beat_count = s.echoes_recorded = 4;
    s.last_beat = t - 2000;
    s.next_beat = t + 100;
    draw_heartbeat_letters(t);
    const std::vector<uint8_t> drawn = frame_copy();

    clear_frame(0);
    for (int32_t i = 0; i < 3; ++i) {
        const float u = static_cast<float>(ages[i]) / 1200.0f;
        draw_echo(1.0f + 0.5f * u, static_cast<int32_t>((1.0f - u) * 30.0f));
    }
    draw_word(60.0f, 24);
    EXPECT_TRUE(drawn == frame_copy());

    // An echo of the future (a ring entry ahead of t) is not drawn either.
    s.echo_ring[3] = t + 10;
    draw_heartbeat_letters(t);
    EXPECT_TRUE(drawn == frame_copy());
}

TEST_F(HeartbeatLettersTest, RingKeepsTheLatestEightBeatsAndNoMoreThanThreeShowAtOnce) {
    int most_visible = 0;
    run_scene(scene09_tick, 2000, [&](uint32_t elapsed) {
        if (elapsed == 0 || elapsed % 2) return;
        const HeartbeatLetters& s = heartbeat_letters_state();
        const int32_t t = static_cast<int32_t>(elapsed * 1000 / 70);
        int visible = 0;
        for (int32_t i = 0; i < std::min(s.echo_count, kEchoSlots); ++i) {
            visible += t - s.echo_ring[i] >= 0 && t - s.echo_ring[i] <= kEchoLifeMs;
        }
        most_visible = std::max(most_visible, visible);
    });
    EXPECT_EQ(most_visible, 3);

    const HeartbeatLetters& s = heartbeat_letters_state();
    const std::vector<uint32_t> beats = expected_beat_ticks();
    ASSERT_EQ(s.echo_count, static_cast<int32_t>(beats.size()));
    ASSERT_GT(beats.size(), 8u);
    for (size_t n = beats.size() - 8; n < beats.size(); ++n) {
        EXPECT_EQ(s.echo_ring[n % 8], static_cast<int32_t>(beats[n] * 1000 / 70)) << n;
    }
}

TEST_F(HeartbeatLettersTest, MixGrowsWithTimeAndBeatsAndStopsAtRed) {
    run_until(scene09_tick, 2);
    HeartbeatLetters& s = heartbeat_letters_state();
    struct Case {
        int32_t t;
        int32_t since_beat;  // ms since the latest beat; > 350: no swell
        float mix;
    };
    const Case cases[] = {
        {7000, 1000, 0.5f},
        {7000, 175, 0.5f + 0.125f},   // env 500
        {10500, 0, 1.0f},             // 0.75 + 0.25
        {13999, 2000, 13999.0f / 14000.0f},
        {13000, 0, 1.0f},             // capped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        s.last_beat = c.t - c.since_beat;
        s.next_beat = c.t + 1;
        draw_heartbeat_letters(c.t);
        Palette blend{};
        blend_palettes(blend, s.palette_calm, s.palette_red, c.mix);
        EXPECT_EQ(s.palette_out, blend);
    }
    EXPECT_EQ(s.palette_out, s.palette_red);  // the last capped case
}

TEST_F(HeartbeatLettersTest, SwellFallsOver350MsAndTheFirstSecondFadesIn) {
    run_until(scene09_tick, 2);
    HeartbeatLetters& s = heartbeat_letters_state();
    s.last_beat = 1000;
    const int32_t envelope[][2] = {{999, 0}, {1000, 1000}, {1175, 500}, {1349, 3}, {1350, 0}, {1351, 0}};
    for (const auto& c : envelope) EXPECT_EQ(scene9_beat_envelope(c[0]), c[1]) << c[0];

    abandon(s.timed);
    run_until(scene09_tick, 34);  // phase_in, progress 485
    Palette scaled{};
    for (size_t i = 0; i < scaled.size(); ++i) {
        scaled[i] = static_cast<uint8_t>(static_cast<float>(s.palette_out[i]) * 0.485f);
    }
    EXPECT_EQ(current_palette(), scaled);
    run_until(scene09_tick, 70);  // phase_main
    EXPECT_EQ(current_palette(), s.palette_out);
}

}  // namespace
