// A short recording played back by an independent decoder (ffprobe and
// ffmpeg): stream parameters, frame count, and every decoded picture and
// sample equal to what was recorded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "recorder_fixture.h"

namespace {

using namespace rec_test;

// The shell's exit status gives the answer; its output is discarded so that the probe leaves
// nothing in the test log.
bool have_tool(const char* name) {
    const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// Runs a command and returns its standard output.
Bytes command_output(const std::string& command) {
    // Stays empty if the pipe can't be opened. The command's exit status is not reported, so
    // callers judge by the bytes alone.
    Bytes out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
    pclose(pipe);
    return out;
}

std::string text(const Bytes& b) {
    std::string s(b.begin(), b.end());
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// A picture that moves and changes colour, so that delta frames carry work.
Bytes moving_picture(int t) {
    Bytes p = gradient(t * 3);
    // A block 50 pixels wide moves 11 pixels per frame over the gradient; the modulo wraps it
    // within its row, so at t = 25 columns 275 to 324 become 275 to 319 and 0 to 4.
    for (int y = 60; y < 120; ++y)
        for (int x = 0; x < 50; ++x) p[y * 320 + (x + t * 11) % 320] = static_cast<uint8_t>(200 + t);
    return p;
}

TEST_F(RecorderTest, IndependentDecoderPlaysTheRecordingBack) {
    if (!have_tool("ffprobe") || !have_tool("ffmpeg")) GTEST_SKIP() << "ffprobe or ffmpeg not installed";
    constexpr uint32_t kFrames = 24;
    constant_sound_value = -7000;
    services_.sound_source = constant_sound;
    // The limit of 24 frames ends the run; the 100 passes below are only a ceiling.
    recorder().set_limits(kFrames, 6);
    ASSERT_EQ(start(), recorder_ok);
    std::vector<Palette> palettes;
    run(100, [&](int t) {
        // The palette changes every fifth frame and is kept, because the comparison below needs
        // the one each frame was shown with.
        palettes.push_back(palette_with(t / 5));
        show(moving_picture(t), palettes.back());
    });
    ASSERT_EQ(recorder().frames(), kFrames);
    const Bytes file = read_file(path_);
    const AviLayout layout = expect_complete_file(file, kFrames);

    const std::string quoted = "'" + path_ + "'";
    EXPECT_EQ(text(command_output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " + quoted)),
              "zmbv,320,200," + std::to_string(kFrames));
    // For PCM a frame is one sample, so 24 video frames of 315 samples give 7560.
    EXPECT_EQ(text(command_output("ffprobe -v error -select_streams a:0 -show_entries "
                                  "stream=codec_name,sample_rate,channels,nb_frames -of csv=p=0 " + quoted)),
              "pcm_s16le,22050,1," + std::to_string(kFrames * 315));

    // The bgr0 layout matches the byte order of expected_rgb.
    const Bytes video = command_output("ffmpeg -v error -i " + quoted + " -f rawvideo -pix_fmt bgr0 - 2>/dev/null");
    // The slices taken below rely on this size.
    ASSERT_EQ(video.size(), kFrames * kRgbBytes);
    for (uint32_t f = 0; f < kFrames; ++f) {
        // Frame 17 is still at 256, frame 18 has 5 * 256 / 6 = 213, and frame 23 is black.
        const uint32_t factor = f + 6 >= kFrames ? (kFrames - 1 - f) * 256 / 6 : 256;
        const Bytes expected = expected_rgb(moving_picture(static_cast<int>(f)), palettes[f], factor);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), video.begin() + static_cast<long>(f * kRgbBytes)))
            << "frame " << f;
    }

    const Bytes sound = command_output("ffmpeg -v error -i " + quoted + " -f s16le -acodec pcm_s16le - 2>/dev/null");
    Bytes recorded;
    for (const ChunkInfo& c : layout.chunks)
        if (c.id == "01wb") {
            const Bytes d = chunk_data(file, c);
            recorded.insert(recorded.end(), d.begin(), d.end());
        }
    EXPECT_TRUE(sound == recorded);
    // Frame 0 precedes the fade, so its first sample is at full level.
    EXPECT_EQ(get_u16(sound, 0), static_cast<uint16_t>(-7000));

    // Here stderr goes into the pipe, so any decoding error shows up as text.
    const Bytes complaints = command_output("ffmpeg -v error -i " + quoted + " -f null - 2>&1");
    EXPECT_EQ(text(complaints), "");
}

}  // namespace
