// Shared helpers of the audio tests: WAV fixtures written to a temporary
// directory, samples placed straight into the table, and an audio system
// started without a card (the no-card recording state, which touches no port).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/audio_testing.h"
#include "audio/sound.h"

namespace audio_test {

inline void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline void put_tag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// How to write a WAV file for a test, the damaged kinds included.
struct WavRecipe {
    uint16_t format_tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
    uint32_t fmt_extra = 0;          // bytes after the 16 standard fmt bytes
    std::string chunk_before_data;   // id of an extra chunk between fmt and data ("" none)
    uint32_t extra_chunk_size = 0;
    std::vector<uint8_t> frames;     // the data bytes present in the file
    int64_t declared_data = -1;      // data size field; -1: frames.size()
    const char* riff = "RIFF";
    bool data_chunk = true;          // false: the file ends before any data chunk
};

inline std::vector<uint8_t> wav_bytes(const WavRecipe& s) {
    std::vector<uint8_t> out;
    put_tag(out, s.riff);
    put32(out, 0);  // RIFF size: ignored by the reader
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put32(out, 16 + s.fmt_extra);
    put16(out, s.format_tag);
    put16(out, s.channels);
    put32(out, s.rate);
    put32(out, s.rate * s.channels * s.bits / 8);
    put16(out, s.channels * s.bits / 8);
    put16(out, s.bits);
    for (uint32_t i = 0; i < s.fmt_extra; ++i) out.push_back(0);
    if (s.fmt_extra & 1) out.push_back(0);
    if (!s.chunk_before_data.empty()) {
        put_tag(out, s.chunk_before_data.c_str());
        put32(out, s.extra_chunk_size);
        for (uint32_t i = 0; i < s.extra_chunk_size; ++i) out.push_back('x');
        if (s.extra_chunk_size & 1) out.push_back(0);
    }
    if (!s.data_chunk) return out;
    put_tag(out, "data");
    put32(out, s.declared_data >= 0 ? static_cast<uint32_t>(s.declared_data) : static_cast<uint32_t>(s.frames.size()));
    out.insert(out.end(), s.frames.begin(), s.frames.end());
    return out;
}

inline std::vector<uint8_t> pcm16(const std::vector<int16_t>& values) {
    std::vector<uint8_t> out;
    for (int16_t v : values) put16(out, static_cast<uint16_t>(v));
    return out;
}

inline std::string temp_path(const std::string& name) { return ::testing::TempDir() + "amour_audio_" + name; }

inline std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = temp_path(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

inline std::string write_wav(const std::string& name, const WavRecipe& spec) { return write_file(name, wav_bytes(spec)); }

// Places frames straight into the lowest free slot; the table releases them.
inline int32_t put_sample(const std::vector<int16_t>& frames, uint32_t unity_step = 0x10000, uint32_t rate = 22050) {
    for (int32_t id = 0; id < kSampleSlots; ++id) {
        SampleSlot* s = sample_slot(id);
        if (s->data) continue;
        auto* data = static_cast<int16_t*>(std::malloc(frames.size() * sizeof(int16_t)));
        std::memcpy(data, frames.data(), frames.size() * sizeof(int16_t));
        s->data = data;
        s->frame_count = static_cast<uint32_t>(frames.size());
        s->unity_step = unity_step;
        s->rate = rate;
        s->bits = 16;
        return id;
    }
    return -1;
}

inline std::vector<int16_t> mix(uint32_t count, int16_t fill = 0) {
    std::vector<int16_t> block(count, fill);
    mix_voices(block.data(), count);
    return block;
}

// The audio system running without a card: every sound operation works, the
// mixer runs at 22050 Hz, and no port is touched.
class NoCardAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("BLASTER");
        audio_start_record();
        ASSERT_EQ(audio_started(), 1);
        ASSERT_EQ(mix_rate(), 22050u);
    }
    void TearDown() override {
        set_sound_call_observer(nullptr);
        audio_shutdown();
    }
};

}  // namespace audio_test
