// Shared helpers of the music tests: modules built with the writer, loaded
// from memory, and rendered through the player.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../../tools/audiogen/s3m_writer.h"
#include "audio/music.h"
#include "audio/s3m_module.h"

namespace music_test {

using s3m::cmd;
using s3m::note;

// Loads module bytes through a temporary file, as load_module reads a file.
inline int32_t load_bytes(const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return -1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    int32_t result = load_module_from(f);
    std::fclose(f);
    return result;
}

inline int32_t load(const s3m::Module& module) { return load_bytes(s3m::write_module(module)); }

inline std::string write_temp(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = ::testing::TempDir() + "amour_music_" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// An 8-bit instrument in an unsigned module: frames are the stored bytes.
inline s3m::Instrument instrument_u8(const std::vector<uint8_t>& bytes, uint32_t c2 = 8363, bool looped = false,
                                     uint32_t loop_start = 0, uint32_t loop_end = 0, uint8_t volume = 64) {
    s3m::Instrument inst;
    inst.name = "test";
    inst.data = bytes;
    inst.length = static_cast<uint32_t>(bytes.size());
    inst.c2_speed = c2;
    inst.volume = volume;
    inst.flags = looped ? s3m::kLoop : 0;
    inst.loop_start = loop_start;
    inst.loop_end = loop_end;
    return inst;
}

// A flat sample at a level `b` (unsigned byte) lasting `frames`.
inline s3m::Instrument flat_instrument(uint8_t b, uint32_t frames, bool looped = true) {
    return instrument_u8(std::vector<uint8_t>(frames, b), 8363, looped, 0, looped ? frames : 0);
}

// A module of `channels` enabled channels, one empty pattern played once
// per pass through the order list, speed 6 and tempo 125.
inline s3m::Module basic_module(int channels = 1, uint16_t version = 0x1320) {
    s3m::Module m;
    m.title = "test";
    m.creator_version = version;
    m.sample_format = s3m::kUnsignedSamples;
    m.master_volume = 127;
    m.global_volume = 64;
    for (int c = 0; c < channels; ++c) m.channel_settings[c] = static_cast<uint8_t>(c % 16);
    m.orders = {0};
    m.patterns.resize(1);
    return m;
}

inline s3m::Cell& cell(s3m::Module& m, int pattern, int row, int channel) {
    return m.patterns[pattern].rows[row][channel];
}

inline s3m::Cell note_cell(uint8_t n, uint8_t instrument = 1, uint8_t volume = s3m::kNoVolume, char command = 0,
                           uint8_t info = 0) {
    s3m::Cell c;
    c.note = n;
    c.instrument = instrument;
    c.volume = volume;
    c.command = command ? cmd(command) : 0;
    c.info = info;
    return c;
}

inline s3m::Cell effect_cell(char command, uint8_t info) {
    s3m::Cell c;
    c.command = cmd(command);
    c.info = info;
    return c;
}

inline std::vector<int16_t> render(uint32_t count, uint32_t piece = 256) {
    std::vector<int16_t> out(count);
    for (uint32_t i = 0; i < count; i += piece) music_render(out.data() + i, count - i < piece ? count - i : piece);
    return out;
}

// Renders up to and including the next tick of the player: the rest of the
// current tick, then one sample, which runs do_tick.
inline void next_tick() {
    MusicState& s = music_state();
    std::vector<int16_t> block(s.samples_left_in_tick + 1);
    if (s.samples_left_in_tick != 0) music_render(block.data(), s.samples_left_in_tick);
    music_render(block.data(), 1);
}

inline void ticks(int n) {
    for (int t = 0; t < n; ++t) next_tick();
}

inline MusicChannel& channel(int i) { return music_state().channels[i]; }

// The module's player, started at 22050 Hz with the header choosing the mode.
class MusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_module_mode(0);
        module_set_rate(22050);
        music_unload();
    }
    void TearDown() override {
        music_unload();
        set_module_mode(0);
    }
};

}  // namespace music_test
