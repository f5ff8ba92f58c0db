// Recording as a whole: the file's header, chunks and index, what each frame
// shows, the key frame rhythm, the time limit with its fade in picture and
// sound, and a recording that does not depend on the machine's speed.
#include <gtest/gtest.h>

#include "clock/frame_clock.h"
#include "recorder_fixture.h"
#include "recorder/recording_settings.h"

namespace {

using namespace rec_test;

// Frames of varied content, so that chunk sizes vary in parity; every third
// pass presents nothing.
void varied_scene(int pass) {
    switch (pass % 3) {
        case 0: show(gradient(pass), palette_with(pass)); break;
        case 1: show(noise(static_cast<uint32_t>(pass), 10 + pass), palette_with(1)); break;
        default: break;  // nothing presented
    }
}

TEST_F(RecorderTest, HeaderChunksPadsAndIndex) {
    ASSERT_EQ(start(), recorder_ok);
    EXPECT_EQ(run(9, varied_scene), 9);
    EXPECT_EQ(recorder().frames(), 9u);
    const Bytes file = finish_and_read();
    EXPECT_EQ(recorder().error(), recorder_ok);
    const AviLayout layout = expect_complete_file(file, 9);
    int odd = 0, even = 0;
    for (const ChunkInfo& c : layout.chunks)
        if (c.id == "00dc") ++(c.size % 2 ? odd : even);
    EXPECT_GT(odd, 0) << "the fixture should produce a video chunk of odd size";
    EXPECT_GT(even, 0);
    EXPECT_FALSE(quit_requested.load()) << "an unlimited recording does not end the show";
}

TEST_F(RecorderTest, AnEmptyRecordingIsAValidFile) {
    ASSERT_EQ(start(), recorder_ok);
    const Bytes file = finish_and_read();
    EXPECT_EQ(file.size(), kHeaderBytes + 8);
    expect_complete_file(file, 0);
}

TEST_F(RecorderTest, EachFrameShowsTheLastPresentedPictureWithItsPalette) {
    const Bytes start_picture = gradient(3);
    const Palette start_palette = palette_with(0);
    show(start_picture, start_palette);
    ASSERT_EQ(start(), recorder_ok);
    const Bytes a = gradient(40), b = noise(5, 50), c = noise(6, 100);
    const Palette p1 = palette_with(1), p2 = palette_with(2), p3 = palette_with(3);
    struct Pass {
        std::function<void()> scene;
        Bytes picture;
        Palette palette;
    };
    const std::vector<Pass> passes = {
        {[] {}, start_picture, start_palette},               // what was there at start
        {[&] { show(a, p1); }, a, p1},                       // a presented picture
        {[&] { show(b, p1); show(c, p2); }, c, p2},          // the last of two
        {[&] { set_palette(p3); }, c, p2},  // nothing presented: the palette of the previous step
        {[] {}, c, p3},                     // which has now caught up
    };
    for (const Pass& p : passes) {
        p.scene();
        step();
    }
    const Bytes file = finish_and_read();
    const AviLayout layout = expect_complete_file(file, static_cast<uint32_t>(passes.size()));
    const std::vector<Bytes> frames = decode_video(file, layout);
    ASSERT_EQ(frames.size(), passes.size());
    for (size_t f = 0; f < passes.size(); ++f)
        EXPECT_TRUE(frames[f] == expected_rgb(passes[f].picture, passes[f].palette)) << "frame " << f;
}

// A file that was there is written over from its start and cut to the
// recording's length at the end; a new one is made as long as the recording.
TEST_F(RecorderTest, AFileThatWasThereIsWrittenOverAndCutToTheRecording) {
    services_ = default_recorder_services();  // the machine's own opener
    for (size_t before : {size_t{0}, size_t{3'000'000}}) {
        SCOPED_TRACE(::testing::Message() << before << " bytes before");
        if (before) {
            std::FILE* f = std::fopen(path_.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            const Bytes junk(before, 0xA5);
            std::fwrite(junk.data(), 1, junk.size(), f);
            std::fclose(f);
        }
        forget_recorder();
        ASSERT_EQ(start(), recorder_ok);
        run(3, varied_scene);
        expect_complete_file(finish_and_read(), 3);
        std::remove(path_.c_str());
    }
}

TEST_F(RecorderTest, SoundChunksCarryTheMixedBlocks) {
    static int16_t next = 0;
    next = -1000;
    services_.sound_source = [](int16_t* block, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) block[i] = next++;
    };
    ASSERT_EQ(start(), recorder_ok);
    run(3, [](int) {});
    const Bytes file = finish_and_read();
    const AviLayout layout = expect_complete_file(file, 3);
    int16_t expected = -1000;
    for (const ChunkInfo& c : layout.chunks) {
        if (c.id != "01wb") continue;
        for (size_t i = 0; i < 315; ++i, ++expected)
            ASSERT_EQ(static_cast<int16_t>(get_u16(file, c.position + 8 + 2 * i)), expected);
    }
}

TEST_F(RecorderTest, KeyFrameEveryThreeHundredFrames) {
    ASSERT_EQ(start(), recorder_ok);
    run(301, [](int pass) {
        Bytes picture = gradient(0);
        picture[(pass % 200) * 320 + pass % 320] = 255;
        show(picture, palette_with(0));
    });
    const Bytes file = finish_and_read();
    // The index flags and the frames' own flag bytes are checked frame by frame.
    const AviLayout layout = expect_complete_file(file, 301);
    const std::vector<Bytes> frames = decode_video(file, layout);
    ASSERT_EQ(frames.size(), 301u);
    Bytes last = gradient(0);
    last[100 * 320 + 300] = 255;
    EXPECT_TRUE(frames[300] == expected_rgb(last, palette_with(0)));
}

struct LimitCase {
    uint32_t limit, fade;
    // (frame, expected blue value of a white picture) and (sample, expected value).
    std::vector<std::pair<uint32_t, uint8_t>> pixels;
    std::vector<std::pair<uint32_t, int16_t>> samples;
};

TEST_F(RecorderTest, TimeLimitEndsTheRecordingWithAFadeInPictureAndSound) {
    const std::vector<LimitCase> cases = {
        // The fade is cut to the limit: frame 0 has factor 69 * 256 / 70 = 252.
        // The last sample has gain 2, i.e. -10000 * 1 >> 15 = -1 (shifted
        // arithmetically).
        {70, 350, {{0, 251}, {35, 123}, {69, 0}}, {{0, -10000}, {11025, -5000}, {22049, -1}}},
        {140, 70, {{0, 255}, {69, 255}, {70, 251}, {139, 0}}, {{22049, -10000}, {22050, -10000}, {33075, -5000}}},
        {70, 0, {{0, 255}, {69, 255}}, {{0, -10000}, {22049, -10000}}},  // no fade at all
    };
    Bytes white(64000, 1);
    Palette palette{};
    palette[3] = palette[4] = palette[5] = 63;
    constant_sound_value = -10000;
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "limit " << c.limit << " fade " << c.fade);
        quit_requested.store(0);
        services_.sound_source = constant_sound;
        forget_recorder();
        recorder().set_limits(c.limit, c.fade);
        ASSERT_EQ(start(), recorder_ok);
        EXPECT_EQ(run(static_cast<int>(c.limit) + 10, [&](int) { show(white, palette); }), static_cast<int>(c.limit));
        EXPECT_TRUE(quit_requested.load()) << "the recorder ends the show at the limit";
        EXPECT_EQ(recorder().error(), recorder_ok);
        EXPECT_EQ(recorder().frames(), c.limit);
        const Bytes file = read_file(path_);  // already finished by the recorder
        const AviLayout layout = expect_complete_file(file, c.limit);
        const std::vector<Bytes> frames = decode_video(file, layout);
        ASSERT_EQ(frames.size(), c.limit);
        uint8_t previous_shade = 255;
        for (uint32_t f = 0; f < c.limit; ++f) {
            const uint8_t v = frames[f][0];
            EXPECT_LE(v, previous_shade) << "frame " << f;
            previous_shade = v;
            Bytes even_shade(kRgbBytes, v);
            for (size_t i = 3; i < kRgbBytes; i += 4) even_shade[i] = 0;
            EXPECT_TRUE(frames[f] == even_shade) << "frame " << f << " is not one even shade";
        }
        for (const auto& [frame, value] : c.pixels) EXPECT_EQ(frames.at(frame)[0], value) << "frame " << frame;
        std::vector<int16_t> sound;
        for (const ChunkInfo& ch : layout.chunks) {
            if (ch.id != "01wb") continue;
            for (size_t i = 0; i < 315; ++i)
                sound.push_back(static_cast<int16_t>(get_u16(file, ch.position + 8 + 2 * i)));
        }
        for (size_t i = 1; i < sound.size(); ++i) ASSERT_GE(sound[i], sound[i - 1]) << "sample " << i;
        for (const auto& [sample, value] : c.samples) EXPECT_EQ(sound.at(sample), value) << "sample " << sample;
    }
}

TEST_F(RecorderTest, FadeGainOverTheLastSamples) {
    struct Case {
        uint32_t limit, fade, sample, gain;
    };
    const Case cases[] = {
        {1000, 300, 0, 65536},      {1000, 300, 220500, 65536}, {1000, 300, 220501, 65534},
        {1000, 300, 267750, 32768}, {1000, 300, 314999, 0},     {1000, 300, 315000, 0},
        {1000, 300, 999999, 0},     {70, 70, 11025, 32768},     {70, 70, 22049, 2},
        {0, 210, 5, 65536},         {70, 0, 22049, 65536},
    };
    for (const Case& c : cases) {
        recorder().set_limits(c.limit, c.fade);
        EXPECT_EQ(recorder().fade_gain(c.sample), c.gain) << c.limit << ' ' << c.fade << ' ' << c.sample;
    }
}

TEST_F(RecorderTest, StartWhileRecordingKeepsTheRecording) {
    ASSERT_EQ(start(), recorder_ok);
    run(2, varied_scene);
    const std::string other = path_ + ".other";
    EXPECT_EQ(recorder().start(other.c_str(), 0), recorder_ok);
    EXPECT_EQ(std::fopen(other.c_str(), "rb"), nullptr) << "no second file is created";
    run(2, varied_scene);
    const Bytes file = finish_and_read();
    expect_complete_file(file, 4);
    recorder().finish();  // nothing open: nothing happens
    EXPECT_TRUE(read_file(path_) == file);
    EXPECT_EQ(recorder().error(), recorder_ok);
}

// A scene driven by the scene clock only, as every scene of the show is.
uint32_t scene_origin = 0;
void clocked_scene(int) {
    const uint32_t t = scene_ticks() - scene_origin;
    Bytes picture = gradient(static_cast<int>(t));
    for (uint32_t i = 0; i < t * 50 && i < 64000; ++i) picture[i] = static_cast<uint8_t>(i * t);
    Palette palette = palette_with(static_cast<int>(t / 10));
    show(picture, palette);
}

TEST_F(RecorderTest, RecordingDoesNotDependOnTheMachinesSpeed) {
    start_frame_clock();
    set_frame_hook(flush_pending_palette);
    constant_sound_value = 1234;
    services_.sound_source = constant_sound;
    recorder().set_limits(40, 10);
    struct Run {
        uint32_t flags;
        MachineTime stall;  // machine time lost in every pass, as on a slow machine
    };
    const Run runs[] = {{kRecordFast, 0}, {0, 0}, {kRecordFast, 40 * kPicosPerSecond / 1000}, {0, kPicosPerSecond / 10}};
    Bytes first;
    for (const Run& r : runs) {
        SCOPED_TRACE(::testing::Message() << "flags " << r.flags << " stall " << r.stall);
        quit_requested.store(0);
        ASSERT_EQ(start(r.flags), recorder_ok);
        scene_origin = scene_ticks();
        run(100, [&](int pass) {
            if (r.stall) machine_run_for(r.stall);
            clocked_scene(pass);
        });
        EXPECT_EQ(recorder().frames(), 40u);
        const Bytes file = read_file(path_);
        expect_complete_file(file, 40);
        if (first.empty()) {
            first = file;
        } else {
            EXPECT_TRUE(file == first) << "the recording differs";
        }
    }
    set_frame_hook(nullptr);
    stop_frame_clock();
}

// A scene that presents on some passes only and changes palette now and
// then, so that frames repeat, change in picture or palette alone, and fade.
void mixed_scene(int pass) {
    if (pass % 3 == 2) return;                                // a repeated frame
    if (pass % 7 == 0) return set_palette(palette_with(pass));  // the palette alone, not presented
    show(pass % 5 ? gradient(pass / 5) : noise(static_cast<uint32_t>(pass), 20), palette_with(pass / 50));
}

TEST_F(RecorderTest, TheSameBytesWithAnyNumberOfJobs) {
    struct Case {
        const char* name;
        uint32_t limit, fade;
        int passes;  // an unlimited recording is finished after these
    };
    const Case cases[] = {{"limited with a fade over a key frame", 650, 100, 1000}, {"ended from outside", 0, 0, 333}};
    constant_sound_value = 321;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes first;
        for (uint32_t jobs : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(::testing::Message() << "jobs " << jobs);
            services_.jobs = jobs;
            services_.sound_source = constant_sound;
            forget_recorder();
            quit_requested.store(0);
            recorder().set_limits(c.limit, c.fade);
            show(gradient(7), palette_with(7));  // what the first frame shows
            ASSERT_EQ(start(), recorder_ok);
            run(c.passes, mixed_scene);
            recorder().finish();
            const uint32_t frames = c.limit ? c.limit : static_cast<uint32_t>(c.passes);
            EXPECT_EQ(recorder().frames(), frames) << "every frame handed over is written";
            const Bytes file = read_file(path_);
            const AviLayout layout = expect_complete_file(file, frames);
            if (first.empty()) {
                first = file;
                EXPECT_EQ(decode_video(file, layout).size(), frames);
            } else {
                EXPECT_TRUE(file == first) << "the recording differs from the one on the show's thread";
            }
        }
    }
}

// A step that presents nothing repeats the last frame by a shortcut; it must
// give what presenting the same picture again gives, key frames included.
TEST_F(RecorderTest, RepeatedFramesAreTheBytesOfTheFullPath) {
    Bytes files[2];
    for (int presents_again = 0; presents_again < 2; ++presents_again) {
        for (uint32_t jobs : {1u, 3u}) {
            SCOPED_TRACE(::testing::Message() << "presents again " << presents_again << ", jobs " << jobs);
            services_.jobs = jobs;
            forget_recorder();
            ASSERT_EQ(start(), recorder_ok);
            int shown = 0;
            run(303, [&](int pass) {
                // The picture changes every third pass; frame 300 repeats frame 299.
                if (pass % 3 == 0 && pass != 300) {
                    shown = pass;
                    show(gradient(shown), palette_with(0));
                } else if (presents_again) {
                    show(gradient(shown), palette_with(0));
                }
            });
            const Bytes file = finish_and_read();
            if (files[presents_again].empty()) files[presents_again] = file;
            EXPECT_TRUE(file == files[presents_again]);
        }
    }
    ASSERT_FALSE(files[0].empty());
    EXPECT_TRUE(files[0] == files[1]);
    const AviLayout layout = expect_complete_file(files[0], 303);
    const std::vector<Bytes> frames = decode_video(files[0], layout);
    ASSERT_EQ(frames.size(), 303u);
    EXPECT_TRUE(frames[300] == expected_rgb(gradient(297), palette_with(0)));
}

// The host's picture filter sees every frame in order, a repeated one too,
// after the palette, and what it makes is what the file holds; with any
// number of jobs asked.
TEST_F(RecorderTest, APictureFilterChangesEveryFrameInOrder) {
    static uint32_t filtered = 0;
    filtered = 0;
    set_recorded_picture_filter([](uint32_t* pixels) { pixels[0] = 0x00ABCD00u + filtered++; });
    services_.jobs = 3;
    ASSERT_EQ(start(), recorder_ok);
    run(6, [&](int pass) {
        if (pass == 0 || pass == 4) show(gradient(pass), palette_with(1));
    });
    const Bytes file = finish_and_read();
    set_recorded_picture_filter(nullptr);
    EXPECT_EQ(filtered, 6u);
    const AviLayout layout = expect_complete_file(file, 6);
    const std::vector<Bytes> frames = decode_video(file, layout);
    ASSERT_EQ(frames.size(), 6u);
    for (uint32_t n = 0; n < 6; ++n) {
        SCOPED_TRACE(::testing::Message() << "frame " << n);
        Bytes expected = expected_rgb(gradient(n < 4 ? 0 : 4), palette_with(1));
        const uint32_t stamp = 0x00ABCD00u + n;
        for (int k = 0; k < 4; ++k) expected[k] = static_cast<uint8_t>(stamp >> (8 * k));
        EXPECT_TRUE(frames[n] == expected);
    }
}

TEST_F(RecorderTest, ClockPacedRecordingKeepsStepWithTheTicks) {
    start_frame_clock();
    const uint32_t ticks_before = current_tick();
    ASSERT_EQ(start(0), recorder_ok);
    for (uint32_t f = 1; f <= 20; ++f) {
        step();
        EXPECT_GE(current_tick() - ticks_before, f) << "after frame " << f;
    }
    recorder().finish();
    stop_frame_clock();
}

TEST_F(RecorderTest, PacingStopsWaitingWhenQuitIsRequested) {
    // Without the frame clock no tick ever comes; only the request ends the wait.
    ASSERT_EQ(start(0), recorder_ok);
    quit_requested.store(1);
    step();
    step();
    EXPECT_EQ(recorder().frames(), 2u);
}

}  // namespace
