// The show's two modules as the build generated them: they read back through
// the loader exactly as composed, and rendered through the player they are
// of a reasonable level, never clip and never fall silent. Each rendering is
// also written to a WAV file in the test's temporary directory for
// listening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../../tools/audiogen/music_modules.h"
#include "s3m_fixture.h"

namespace {

using namespace music_test;

std::string module_path(const char* name) { return std::string(AMOUR_BUILD_DIR "/audios/") + name + ".s3m"; }

// The stored form of a composed sample: unsigned 8-bit mono.
std::vector<uint8_t> expected_frames(const s3m::Instrument& inst, uint16_t format) {
    const uint32_t width = (inst.flags & s3m::kSixteenBit) ? 2 : 1;
    const bool stereo = (inst.flags & s3m::kStereo) != 0;
    std::vector<uint8_t> out(inst.length);
    for (uint32_t i = 0; i < inst.length; ++i) {
        auto byte = [&](uint32_t channel) {
            uint8_t b = inst.data[(channel * inst.length + i) * width + width - 1];
            return format == s3m::kSignedSamples ? static_cast<uint8_t>(b ^ 0x80) : b;
        };
        out[i] = stereo ? static_cast<uint8_t>((byte(0) + byte(1)) / 2) : byte(0);
    }
    return out;
}

void expect_loaded_as_composed(const s3m::Module& m) {
    const MusicState& s = music_state();
    ASSERT_EQ(s.instrument_count, static_cast<int32_t>(m.instruments.size()));
    ASSERT_EQ(s.pattern_count, static_cast<int32_t>(m.patterns.size()));
    ASSERT_GE(s.order_count, static_cast<int32_t>(m.orders.size()));
    for (size_t i = 0; i < m.orders.size(); ++i) EXPECT_EQ(s.orders[i], m.orders[i]);
    for (size_t i = 0; i < m.instruments.size(); ++i) {
        const s3m::Instrument& want = m.instruments[i];
        const Instrument& got = s.instruments[i];
        ASSERT_NE(got.sample_data, nullptr) << want.name;
        EXPECT_EQ(got.length, want.length) << want.name;
        EXPECT_EQ(got.looped, want.flags & s3m::kLoop) << want.name;
        EXPECT_EQ(got.loop_start, want.loop_start) << want.name;
        EXPECT_EQ(got.loop_end, want.loop_end) << want.name;
        EXPECT_EQ(got.c2_speed, want.c2_speed) << want.name;
        EXPECT_EQ(got.default_volume, want.volume) << want.name;
        if (want.flags & s3m::kLoop) {
            EXPECT_LE(want.loop_end, want.length) << want.name;
        }
        std::vector<uint8_t> frames(got.sample_data, got.sample_data + got.length);
        EXPECT_EQ(frames, expected_frames(want, m.sample_format)) << want.name;
    }
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        const std::vector<uint8_t> packed = s3m::pack_pattern(m.patterns[p]);
        const Pattern& got = s.patterns[p];
        ASSERT_NE(got.packed, nullptr) << p;
        ASSERT_GE(got.packed_length, packed.size()) << p;
        EXPECT_TRUE(std::equal(packed.begin(), packed.end(), got.packed)) << "pattern " << p;
        EXPECT_LT(got.row_start[63], got.packed_length) << "pattern " << p << " has all its rows";
    }
}

struct Analysis {
    double seconds_to_loop = 0;
    int32_t peak = 0;
    uint32_t clipped = 0;
    double rms_db = -200;
    double loudest_second_db = -200;
    double quietest_window_db = 0;  // 100 ms windows after the first two seconds
    double longest_quiet_ms = 0;    // run of windows below -50 dBFS
    double first_sound_ms = -1;     // first non-zero sample
    int32_t opening_peak = 0;       // over the 250 ms from the first sound
};

double db(double rms) { return rms > 0 ? 20 * std::log10(rms / 32768.0) : -200; }

void write_wav(const std::string& path, const std::vector<int16_t>& samples) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f), u32(36 + bytes), std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16), u16(1), u16(1), u32(22050), u32(44100), u16(2), u16(16);
    std::fwrite("data", 1, 4, f), u32(bytes);
    std::fwrite(samples.data(), 2, samples.size(), f);
    std::fclose(f);
}

// Renders the module from its start until just after it loops.
Analysis render_until_loop(const char* name, double limit_seconds) {
    Analysis a;
    std::vector<int16_t> all;
    std::vector<int16_t> block(315);
    while (!music_state().module_looped && all.size() < limit_seconds * 22050) {
        music_render(block.data(), 315);
        all.insert(all.end(), block.begin(), block.end());
    }
    a.seconds_to_loop = all.size() / 22050.0;
    write_wav(::testing::TempDir() + "amour_music_" + name + ".wav", all);

    double total = 0;
    for (int16_t v : all) {
        a.peak = std::max<int32_t>(a.peak, std::abs(static_cast<int32_t>(v)));
        if (v == 32767 || v == -32768) ++a.clipped;
        total += static_cast<double>(v) * v;
    }
    a.rms_db = db(std::sqrt(total / all.size()));
    const auto first = std::find_if(all.begin(), all.end(), [](int16_t v) { return v != 0; });
    if (first != all.end()) {
        a.first_sound_ms = (first - all.begin()) * 1000.0 / 22050;
        for (auto it = first; it != all.end() && it - first < 22050 / 4; ++it) {
            a.opening_peak = std::max<int32_t>(a.opening_peak, std::abs(static_cast<int32_t>(*it)));
        }
    }
    const size_t window = 2205;
    double quiet_run = 0;
    for (size_t start = 0; start + 22050 <= all.size(); start += 22050) {
        double sum = 0;
        for (size_t i = start; i < start + 22050; ++i) sum += static_cast<double>(all[i]) * all[i];
        a.loudest_second_db = std::max(a.loudest_second_db, db(std::sqrt(sum / 22050)));
    }
    for (size_t start = 2 * 22050; start + window <= all.size(); start += window) {
        double sum = 0;
        for (size_t i = start; i < start + window; ++i) sum += static_cast<double>(all[i]) * all[i];
        const double level = db(std::sqrt(sum / window));
        a.quietest_window_db = std::min(a.quietest_window_db, level);
        quiet_run = level < -50 ? quiet_run + 100 : 0;
        a.longest_quiet_ms = std::max(a.longest_quiet_ms, quiet_run);
    }
    std::printf("%s: loops after %.1f s, peak %d (%.1f dBFS), rms %.1f dBFS, loudest second %.1f dBFS, "
                "quietest 100 ms %.1f dBFS, %u clipped, first sound at %.0f ms, opening peak %d\n",
                name, a.seconds_to_loop, a.peak, db(a.peak), a.rms_db, a.loudest_second_db, a.quietest_window_db,
                a.clipped, a.first_sound_ms, a.opening_peak);
    return a;
}

// Which commands a module's patterns use: "D", "S9F", "SB" ... and "Z<80"
// (cutoff), "Z8x" (resonance), "Tslide" (T below 32).
std::vector<std::string> commands_used(const s3m::Module& m) {
    std::vector<std::string> used;
    auto add = [&](const std::string& name) {
        if (std::find(used.begin(), used.end(), name) == used.end()) used.push_back(name);
    };
    for (const s3m::Pattern& p : m.patterns) {
        for (const auto& row : p.rows) {
            for (const s3m::Cell& c : row) {
                if (c.command == 0) continue;
                const char letter = static_cast<char>('A' + c.command - 1);
                add(std::string(1, letter));
                if (letter == 'S') add(c.info == 0x9F ? "S9F" : std::string("S") + "0123456789ABCDEF"[c.info >> 4]);
                if (letter == 'Z') add(c.info < 0x80 ? "Z<80" : "Z8x");
                if (letter == 'T' && c.info < 32) add("Tslide");
            }
        }
    }
    return used;
}

// The show fades each module in from silence in steps; the module itself
// must begin at once, but from almost nothing, so that those steps fall on
// a sound still rising on its own.
void expect_opens_from_near_silence(const Analysis& a) {
    EXPECT_GE(a.first_sound_ms, 0);
    EXPECT_LT(a.first_sound_ms, 500);
    EXPECT_LT(a.opening_peak, a.peak / 32);
}

class ShowModulesTest : public MusicTest {};

TEST_F(ShowModulesTest, NappeReadsBackAsComposed) {
    const s3m::Module m = compose_nappe();
    ASSERT_FALSE(m.patterns.empty());
    ASSERT_EQ(load_module(module_path("nappe").c_str()), 0);
    EXPECT_EQ(module_mode(), 1);
    EXPECT_GE(music_state().channel_count, 8);
    expect_loaded_as_composed(m);
}

TEST_F(ShowModulesTest, AbysseReadsBackAsComposed) {
    const s3m::Module m = compose_abysse();
    ASSERT_FALSE(m.patterns.empty());
    ASSERT_EQ(load_module(module_path("abysse").c_str()), 0);
    EXPECT_EQ(module_mode(), 2);
    expect_loaded_as_composed(m);
}

// The player keeps 8 bits of each frame. Data that lean to one side of the
// middle put an offset under the music, held by every looped note.
TEST_F(ShowModulesTest, InstrumentDataAreCentred) {
    const struct {
        const char* name;
        s3m::Module composed;
    } modules[] = {{"nappe", compose_nappe()}, {"abysse", compose_abysse()}};
    for (const auto& [name, composed] : modules) {
        ASSERT_EQ(load_module(module_path(name).c_str()), 0) << name;
        const MusicState& s = music_state();
        ASSERT_EQ(s.instrument_count, static_cast<int32_t>(composed.instruments.size()));
        for (int32_t i = 0; i < s.instrument_count; ++i) {
            const Instrument& inst = s.instruments[i];
            const bool stereo = (composed.instruments[i].flags & s3m::kStereo) != 0;
            double sum = 0;
            for (uint32_t f = 0; f < inst.length; ++f) sum += inst.sample_data[f] - 128.0;
            const double mean = sum / inst.length;
            // Averaging a stereo frame's two channels drops half a step
            // every other frame.
            EXPECT_LT(std::fabs(mean), stereo ? 0.3 : 0.15) << name << " instrument " << i + 1;
            std::printf("%s instrument %d: mean %+.3f steps\n", name, i + 1, mean);
        }
    }
}

// A looped note goes from the frame before the loop's end straight to its
// start: across that seam the data must bend no more than between
// neighbours inside the loop, or every pass clicks.
TEST_F(ShowModulesTest, LoopedInstrumentsJoinWithoutClick) {
    int loops = 0;
    for (const char* name : {"nappe", "abysse"}) {
        ASSERT_EQ(load_module(module_path(name).c_str()), 0) << name;
        const MusicState& s = music_state();
        for (int32_t i = 0; i < s.instrument_count; ++i) {
            const Instrument& inst = s.instruments[i];
            if (!inst.looped) continue;
            ++loops;
            const uint32_t start = inst.loop_start, n = inst.loop_end - inst.loop_start;
            auto at = [&](uint32_t k) { return static_cast<double>(inst.sample_data[start + k % n]); };
            double sum = 0;
            for (uint32_t k = 1; k + 1 < n; ++k) {
                const double d2 = at(k + 1) - 2 * at(k) + at(k - 1);
                sum += d2 * d2;
            }
            // Allow for a step of rounding on each of the three frames.
            const double limit = 3 * std::sqrt(sum / (n - 2)) + 2;
            EXPECT_LE(std::fabs(at(0) - 2 * at(n - 1) + at(n - 2)), limit) << name << " instrument " << i + 1;
            EXPECT_LE(std::fabs(at(1) - 2 * at(0) + at(n - 1)), limit) << name << " instrument " << i + 1;
        }
    }
    EXPECT_EQ(loops, 8);  // pads, bass, flute and its echo; drone, choir, wind
}

TEST_F(ShowModulesTest, EachModuleUsesItsEffects) {
    const std::vector<std::string> nappe = commands_used(compose_nappe());
    for (const char* c : {"D", "E", "F", "G", "H", "J", "K", "L", "O", "Q", "R", "T", "V", "SB", "SC", "SD", "SE"}) {
        EXPECT_NE(std::find(nappe.begin(), nappe.end(), c), nappe.end()) << "nappe lacks " << c;
    }
    const std::vector<std::string> abysse = commands_used(compose_abysse());
    for (const char* c : {"Z<80", "Z8x", "S9F", "M", "N", "W", "T", "Tslide"}) {
        EXPECT_NE(std::find(abysse.begin(), abysse.end(), c), abysse.end()) << "abysse lacks " << c;
    }
}

// The formats the two modules cover between them, so that the show's loader
// meets each kind of sample.
TEST_F(ShowModulesTest, InstrumentsCoverTheSampleFormats) {
    const s3m::Module nappe = compose_nappe(), abysse = compose_abysse();
    EXPECT_EQ(nappe.sample_format, s3m::kUnsignedSamples);
    EXPECT_EQ(abysse.sample_format, s3m::kSignedSamples);
    int sixteen = 0, eight = 0, stereo = 0, looped = 0, one_shot = 0;
    for (const s3m::Module* m : {&nappe, &abysse}) {
        for (const s3m::Instrument& inst : m->instruments) {
            (inst.flags & s3m::kSixteenBit ? sixteen : eight) += 1;
            stereo += (inst.flags & s3m::kStereo) != 0;
            (inst.flags & s3m::kLoop ? looped : one_shot) += 1;
            // Some readers of the format take only the low 16 bits of C2 speed.
            EXPECT_LE(inst.c2_speed, 65535u) << inst.name;
            EXPECT_LE(inst.name.size(), 28u);
            EXPECT_LE(inst.filename.size(), 12u);
        }
    }
    EXPECT_GT(sixteen, 0);
    EXPECT_GT(eight, 0);
    EXPECT_EQ(stereo, 1);
    EXPECT_GT(looped, 0);
    EXPECT_GT(one_shot, 0);
}

TEST_F(ShowModulesTest, NappeSoundsRight) {
    ASSERT_EQ(load_module(module_path("nappe").c_str()), 0);
    Analysis a = render_until_loop("nappe", 300);
    EXPECT_GT(a.seconds_to_loop, 165);
    EXPECT_LT(a.seconds_to_loop, 200);
    EXPECT_EQ(a.clipped, 0u);
    EXPECT_LT(a.peak, 26000);
    EXPECT_GT(a.rms_db, -26);
    EXPECT_LT(a.rms_db, -14);
    EXPECT_LT(a.loudest_second_db, -10);
    EXPECT_EQ(a.longest_quiet_ms, 0);
    expect_opens_from_near_silence(a);
}

TEST_F(ShowModulesTest, AbysseSoundsRight) {
    ASSERT_EQ(load_module(module_path("abysse").c_str()), 0);
    Analysis a = render_until_loop("abysse", 120);
    EXPECT_GT(a.seconds_to_loop, 55);
    EXPECT_LT(a.seconds_to_loop, 75);
    EXPECT_EQ(a.clipped, 0u);
    EXPECT_LT(a.peak, 26000);
    EXPECT_GT(a.rms_db, -28);
    EXPECT_LT(a.rms_db, -14);
    EXPECT_LT(a.loudest_second_db, -10);
    EXPECT_EQ(a.longest_quiet_ms, 0);
    expect_opens_from_near_silence(a);
}

// The gain a note plays at with the music at full volume: its volume under
// the global volume of its row, the channel volume at full, and the
// master volume, as the player computes them.
int note_gain(const s3m::Module& m, int volume, int global) {
    const int final_volume = (64 * volume * 4 * (2 * global)) >> 15;
    return final_volume * m.master_volume * 127 / 16129;
}

// A fade of the music steps through the gains of its notes one by one: a
// note that plays at a gain of 8 fades in 8 audible steps. Every note of
// both modules plays at 32 or more.
TEST_F(ShowModulesTest, EveryNotePlaysAtAGainOfThirtyTwoOrMore) {
    for (const s3m::Module& m : {compose_nappe(), compose_abysse()}) {
        ASSERT_FALSE(m.patterns.empty()) << m.title;
        int global = m.global_volume, quietest = 64, notes = 0;
        for (uint8_t order : m.orders) {
            for (const auto& row : m.patterns[order].rows) {
                for (const s3m::Cell& c : row) {
                    if (c.command == s3m::cmd('V')) global = c.info;
                }
                for (const s3m::Cell& c : row) {
                    if (c.note >= s3m::kNoteOff || c.instrument == 0) continue;
                    const int volume = c.volume == s3m::kNoVolume ? m.instruments[c.instrument - 1].volume : c.volume;
                    quietest = std::min(quietest, note_gain(m, volume, global));
                    ++notes;
                }
            }
        }
        EXPECT_GE(quietest, 32) << m.title;
        EXPECT_GT(notes, 100) << m.title;
        std::printf("%s: %d notes, the quietest at a gain of %d\n", m.title.c_str(), notes, quietest);
    }
}

struct ShowFade {
    const char* name;
    uint32_t fade_in_ms;
    uint32_t fade_out_frame;  // frames of 315 samples from the start of the music
    uint32_t fade_out_ms;
};

// The show's fades, to the sample: nappe fades in over 8 s from the first
// scene and out over 9 s from the heartbeat letters, 11558 frames later;
// abysse fades in over 3 s from the interlude and out over 3 s from the
// credits, 3921 frames later.
const ShowFade kShowFades[] = {{"nappe", 8000, 11558, 9000}, {"abysse", 3000, 3921, 3000}};

// Each of the show's fades: every channel sounding at its start steps down
// through 32 gains or more, and the music ends in a step to silence no
// larger than 64.
TEST_F(ShowModulesTest, TheShowsFadesStepThroughManyLevelsAndEndSoftly) {
    for (const ShowFade& fade : kShowFades) {
        ASSERT_EQ(load_module(module_path(fade.name).c_str()), 0) << fade.name;
        MusicState& s = music_state();
        set_music_volume(0, 0);
        set_music_volume(100, fade.fade_in_ms);
        std::vector<int16_t> block(315);
        for (uint32_t frame = 0; frame < fade.fade_out_frame; ++frame) music_render(block.data(), 315);
        set_music_volume(0, fade.fade_out_ms);
        std::vector<std::vector<int>> gains(s.channel_count);
        std::vector<bool> sounding(s.channel_count);
        for (int c = 0; c < s.channel_count; ++c) sounding[c] = s.channels[c].playing && s.channels[c].gain >= 32;
        int last_heard = 0;
        for (uint32_t n = 0; n < (fade.fade_out_ms / 1000 + 1) * 22050; n += 315) {
            music_render(block.data(), 315);
            for (int16_t v : block) {
                if (v != 0) last_heard = v;
            }
            for (int c = 0; c < s.channel_count; ++c) {
                std::vector<int>& g = gains[c];
                if (std::find(g.begin(), g.end(), s.channels[c].gain) == g.end()) g.push_back(s.channels[c].gain);
            }
        }
        int fewest = 65, counted = 0;
        for (int c = 0; c < s.channel_count; ++c) {
            if (!sounding[c]) continue;
            fewest = std::min(fewest, static_cast<int>(gains[c].size()));
            ++counted;
        }
        EXPECT_GT(counted, 0) << fade.name;
        EXPECT_GE(fewest, 32) << fade.name;
        EXPECT_EQ(block, std::vector<int16_t>(315, 0)) << fade.name << " is not silent after its fade";
        EXPECT_LE(std::abs(last_heard), 64) << fade.name;
        std::printf("%s: %d channels fade through %d levels or more; the last sample heard is %d\n", fade.name, counted,
                    fewest, last_heard);
    }
}

}  // namespace
