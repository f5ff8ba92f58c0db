// A recording on the virtual machine: the fixture presents pictures as a
// scene does and steps the recorder as the main loop does.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "../shell/machine_fixture.h"
#include "avi_tools.h"
#include "recorder/recorder.h"
#include "zmbv_tools.h"

namespace rec_test {

inline Bytes gradient(int shift) {
    Bytes p(64000);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) p[y * 320 + x] = static_cast<uint8_t>(((x + shift) / 8 + y / 4) & 0xFF);
    return p;
}

inline Bytes noise(uint32_t seed, int rows) {
    Bytes p = gradient(0);
    for (int i = 0; i < rows * 320; ++i) {
        seed = seed * 1103515245u + 12345u;
        p[i] = static_cast<uint8_t>(seed >> 16);
    }
    return p;
}

inline Palette palette_with(int variant) {
    Palette p{};
    for (int c = 0; c < 256; ++c) {
        p[3 * c] = static_cast<uint8_t>((c + variant * 11) % 64);
        p[3 * c + 1] = static_cast<uint8_t>((c / 4 + variant * 5) % 64);
        p[3 * c + 2] = static_cast<uint8_t>((c * 7 + variant) % 64);
    }
    return p;
}

// The 32-bit picture a frame must show: blue, green, red, 0 per pixel, each
// DAC value widened to 8 bits and scaled by factor / 256.
inline Bytes expected_rgb(const Bytes& picture, const Palette& palette, uint32_t factor = 256) {
    Bytes out(kRgbBytes);
    for (size_t i = 0; i < picture.size(); ++i) {
        const uint8_t* entry = &palette[3 * picture[i]];
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = static_cast<uint8_t>((entry[2 - k] << 2) | (entry[2 - k] >> 4));
            out[4 * i + k] = static_cast<uint8_t>((v * factor) >> 8);
        }
        out[4 * i + 3] = 0;
    }
    return out;
}

inline int16_t constant_sound_value = 0;
inline void constant_sound(int16_t* block, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) block[i] = constant_sound_value;
}

// What a scene does: draw into the frame buffer, set the palette, present.
inline void show(const Bytes& picture, const Palette& palette) {
    std::copy(picture.begin(), picture.end(), frame_buffer);
    set_palette(palette);
    present_frame();
}

// Runs passes as the main loop does until the recorder ends the show or
// `passes` have run; returns the number of passes.
inline int run(Recorder& recorder, int passes, const std::function<void(int pass)>& scene) {
    int pass = 0;
    while (pass < passes && !quit_requested.load()) {
        scene(pass);
        recorder.step();
        ++pass;
    }
    return pass;
}

inline std::unique_ptr<RecordingFile> open_for_writing(const char* name, const char**) {
    std::FILE* stream = std::fopen(name, "wb");
    return stream ? host_recording_file(stream) : nullptr;
}

class RecorderTest : public VirtualMachineTest {
protected:
    void SetUp() override {
        VirtualMachineTest::SetUp();
        // The process id keeps runs of the same test in other trees apart.
        path_ = ::testing::TempDir() + "recorder_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".avi";
        std::remove(path_.c_str());
        services_ = default_recorder_services();
        services_.open_file = open_for_writing;
    }
    void TearDown() override {
        recorder_.reset();
        std::remove(path_.c_str());
        VirtualMachineTest::TearDown();
    }

    // The recorder of the test, made with services_ as they are at its first
    // use (or after forget_recorder).
    Recorder& recorder() {
        if (!recorder_) recorder_ = std::make_unique<Recorder>(services_);
        return *recorder_;
    }
    void forget_recorder() { recorder_.reset(); }
    int run(int passes, const std::function<void(int pass)>& scene) { return rec_test::run(recorder(), passes, scene); }
    void step() { recorder().step(); }
    RecorderError start(uint32_t flags = kRecordFast) { return recorder().start(path_.c_str(), flags); }

    Bytes finish_and_read() {
        recorder().finish();
        return read_file(path_);
    }

    // Every video frame of the file, decoded.
    static std::vector<Bytes> decode_video(const Bytes& file, const AviLayout& layout) {
        std::vector<Bytes> frames;
        ZmbvDecoder decoder;
        for (const ChunkInfo& c : layout.chunks) {
            if (c.id != "00dc") continue;
            std::string why;
            EXPECT_TRUE(decoder.decode(chunk_data(file, c), &why)) << "frame " << frames.size() << ": " << why;
            frames.push_back(decoder.frame());
        }
        return frames;
    }

    std::string path_;
    RecorderServices services_{};
    std::unique_ptr<Recorder> recorder_;
};

}  // namespace rec_test
