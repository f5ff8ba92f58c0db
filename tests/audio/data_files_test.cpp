// The generated sound effects in <build>/audios: each file has the layout
// it is meant to exercise the loader with, loads through the show's loader
// with its format and a sensible level, one-shots start and end in silence,
// and looped sounds join their end to their start without a click; the long
// loops do not repeat themselves within; and played through the mixer as the
// scenes play them, the pitched effects sound on notes of the key and the
// heartbeat keeps a body above its sub.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "audio/wav.h"
#include "audio_test_support.h"

namespace {

struct DataFile {
    const char* name;
    uint32_t rate;
    uint16_t bits;
    uint16_t channels;
    uint32_t fmt_size;       // 16, or 18 with a zero extension size
    bool list_before_data;   // an odd-sized LIST chunk, padded, before the data
    bool looped;             // played with the loop flag
    uint32_t min_ms;         // shortest length that does its job
};

// The breath and the cry are heard for long stretches: their loops hold
// several seconds so that their repetition does not become a pattern. The
// rumble fades for seven seconds after the letter burst's blow: a shorter
// loop would bring the blow back.
const DataFile kFiles[] = {
    {"point", 22050, 16, 1, 16, false, false, 200},   {"souffle", 11025, 8, 1, 16, false, true, 4000},
    {"corde", 44100, 16, 2, 16, false, false, 200},   {"peau", 22050, 8, 1, 16, true, false, 200},
    {"bulles", 22050, 16, 1, 18, false, false, 200},  {"drone", 22050, 16, 1, 16, false, true, 1000},
    {"coeur", 22050, 16, 1, 16, false, false, 200},   {"cri", 22050, 16, 2, 16, false, true, 4000},
    {"claque", 22050, 8, 1, 16, false, false, 200},   {"infra", 11025, 16, 1, 16, false, true, 7000},
};

// Names the case in test reports.
void PrintTo(const DataFile& f, std::ostream* os) { *os << f.name; }

std::string path_of(const DataFile& f) { return std::string(AMOUR_BUILD_DIR "/audios/") + f.name + ".wav"; }

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

uint32_t le(const std::vector<uint8_t>& b, size_t at, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

struct Chunk {
    std::string id;
    uint32_t size;
    size_t data;  // offset of the chunk's data
};

// The chunks after "WAVE", walked independently of the show's loader.
std::vector<Chunk> chunks_of(const std::vector<uint8_t>& b) {
    std::vector<Chunk> chunks;
    for (size_t at = 12; at + 8 <= b.size();) {
        const Chunk c{std::string(b.begin() + at, b.begin() + at + 4), le(b, at + 4, 4), at + 8};
        chunks.push_back(c);
        at = c.data + c.size + (c.size & 1u);
    }
    return chunks;
}

double rms(const int16_t* v, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<double>(v[i]) * v[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

std::string name_of(const ::testing::TestParamInfo<DataFile>& info) { return info.param.name; }

std::vector<DataFile> files_where(bool (*keep)(const DataFile&)) {
    std::vector<DataFile> out;
    for (const DataFile& f : kFiles) {
        if (keep(f)) out.push_back(f);
    }
    return out;
}
bool looped(const DataFile& f) { return f.looped; }
bool one_shot(const DataFile& f) { return !f.looped; }
bool stereo(const DataFile& f) { return f.channels == 2; }
bool long_loop(const DataFile& f) { return f.looped && f.min_ms >= 4000; }

class DataFileLayout : public ::testing::TestWithParam<DataFile> {};

TEST_P(DataFileLayout, HeaderAndChunksAreAsIntended) {
    const DataFile& f = GetParam();
    const std::vector<uint8_t> b = read_bytes(path_of(f));
    ASSERT_GE(b.size(), 44u) << path_of(f);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le(b, 4, 4), b.size() - 8) << "RIFF size";
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE");

    const std::vector<Chunk> chunks = chunks_of(b);
    std::vector<std::string> ids;
    for (const Chunk& c : chunks) ids.push_back(c.id);
    const std::vector<std::string> expected_ids =
        f.list_before_data ? std::vector<std::string>{"fmt ", "LIST", "data"} : std::vector<std::string>{"fmt ", "data"};
    ASSERT_EQ(ids, expected_ids);

    const Chunk& fmt = chunks[0];
    EXPECT_EQ(fmt.size, f.fmt_size);
    EXPECT_EQ(le(b, fmt.data, 2), 1u) << "PCM";
    EXPECT_EQ(le(b, fmt.data + 2, 2), f.channels);
    EXPECT_EQ(le(b, fmt.data + 4, 4), f.rate);
    const uint32_t frame_size = f.channels * f.bits / 8u;
    EXPECT_EQ(le(b, fmt.data + 8, 4), f.rate * frame_size) << "bytes per second";
    EXPECT_EQ(le(b, fmt.data + 12, 2), frame_size) << "block align";
    EXPECT_EQ(le(b, fmt.data + 14, 2), f.bits);
    if (f.fmt_size == 18) {
        EXPECT_EQ(le(b, fmt.data + 16, 2), 0u) << "extension size";
    }

    if (f.list_before_data) {
        EXPECT_EQ(chunks[1].size % 2, 1u) << "the LIST chunk is meant to need its pad byte";
    }

    const Chunk& data = chunks.back();
    EXPECT_EQ(data.size % frame_size, 0u);
    EXPECT_EQ(data.data + data.size + (data.size & 1u), b.size()) << "data runs exactly to the end of the file";
}

INSTANTIATE_TEST_SUITE_P(Effects, DataFileLayout, ::testing::ValuesIn(kFiles), name_of);

class StereoDataFile : public ::testing::TestWithParam<DataFile> {};

// The loader keeps only the average of the two channels: a stereo file
// whose channels work against each other would lose its sound there.
TEST_P(StereoDataFile, ChannelsAddUpWithoutCancelling) {
    const DataFile& f = GetParam();
    const std::vector<uint8_t> b = read_bytes(path_of(f));
    ASSERT_FALSE(b.empty());
    const Chunk data = chunks_of(b).back();
    std::vector<int16_t> left, right, average;
    for (size_t at = data.data; at + 4 <= data.data + data.size; at += 4) {
        left.push_back(static_cast<int16_t>(le(b, at, 2)));
        right.push_back(static_cast<int16_t>(le(b, at + 2, 2)));
        average.push_back(static_cast<int16_t>((left.back() + right.back()) / 2));
    }
    const double louder = std::max(rms(left.data(), left.size()), rms(right.data(), right.size()));
    EXPECT_GT(rms(average.data(), average.size()), 0.7 * louder);
}

INSTANTIATE_TEST_SUITE_P(Effects, StereoDataFile, ::testing::ValuesIn(files_where(stereo)), name_of);

// Loaded through the show's loader at the show's mix rate.
class LoadedDataFile : public audio_test::NoCardAudioTest, public ::testing::WithParamInterface<DataFile> {
protected:
    void SetUp() override {
        NoCardAudioTest::SetUp();
        id_ = load_wav(path_of(GetParam()).c_str());
        ASSERT_GE(id_, 0) << path_of(GetParam()) << " does not load";
        slot_ = sample_slot(id_);
    }
    void TearDown() override {
        if (id_ >= 0) free_sample(id_);
        NoCardAudioTest::TearDown();
    }
    uint32_t ms() const { return static_cast<uint32_t>(uint64_t{slot_->frame_count} * 1000 / slot_->rate); }
    const int16_t* data() const { return slot_->data; }
    size_t length() const { return slot_->frame_count; }
    size_t frames_of_ms(uint32_t m) const { return std::max<size_t>(1, uint64_t{slot_->rate} * m / 1000); }

    int32_t id_ = -1;
    const SampleSlot* slot_ = nullptr;
};

class AnyDataFile : public LoadedDataFile {};

TEST_P(AnyDataFile, LoadsWithItsFormatLengthAndLevel) {
    const DataFile& f = GetParam();
    const std::vector<uint8_t> b = read_bytes(path_of(f));
    const uint32_t data_size = chunks_of(b).back().size;
    EXPECT_EQ(slot_->rate, f.rate);
    EXPECT_EQ(slot_->bits, f.bits);
    EXPECT_EQ(slot_->frame_count, data_size / (f.channels * f.bits / 8u));
    EXPECT_GE(ms(), f.min_ms);
    EXPECT_LE(ms(), 8000u);
    int peak = 0;
    for (size_t i = 0; i < length(); ++i) peak = std::max(peak, std::abs(static_cast<int>(data()[i])));
    // Audible, and far enough below full scale to leave room for the other
    // voices and the music in the mix.
    EXPECT_GE(peak, 32768 / 4);
    EXPECT_LE(peak, 32768 * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Effects, AnyDataFile, ::testing::ValuesIn(kFiles), name_of);

class OneShotDataFile : public LoadedDataFile {};

// A voice that starts or stops on a non-zero sample clicks.
TEST_P(OneShotDataFile, StartsFromSilenceAndDiesAwayToSilence) {
    const int16_t quiet = 32768 / 100;
    EXPECT_LE(std::abs(data()[0]), quiet);
    const size_t tail = frames_of_ms(10);
    EXPECT_LE(rms(data() + length() - tail, tail), quiet) << "the sound is cut off instead of dying away";
    EXPECT_LE(std::abs(data()[length() - 1]), quiet);
}

INSTANTIATE_TEST_SUITE_P(Effects, OneShotDataFile, ::testing::ValuesIn(files_where(one_shot)), name_of);

class LoopedDataFile : public LoadedDataFile {};

// The mixer goes from the last frame straight to the first. Across that
// seam the signal must bend no more than it does between neighbours
// elsewhere: a second difference that stands out is a click on every pass.
TEST_P(LoopedDataFile, EndJoinsStartWithoutClick) {
    const size_t n = length();
    ASSERT_GE(n, 3u);
    auto at = [&](size_t i) { return static_cast<double>(data()[i % n]); };
    double sum = 0;
    for (size_t i = 1; i + 1 < n; ++i) {
        const double d2 = at(i + 1) - 2 * at(i) + at(i - 1);
        sum += d2 * d2;
    }
    const double typical = std::sqrt(sum / static_cast<double>(n - 2));
    const double across_end = std::fabs(at(0) - 2 * at(n - 1) + at(n - 2));
    const double across_start = std::fabs(at(1) - 2 * at(0) + at(n - 1));
    EXPECT_LE(across_end, 3 * typical);
    EXPECT_LE(across_start, 3 * typical);
}

// A loop faded in at its start and out at its end would not click but would
// pulse with a gap on every pass.
TEST_P(LoopedDataFile, KeepsSoundingAcrossTheSeam) {
    const size_t edge = frames_of_ms(20);
    const double whole = rms(data(), length());
    EXPECT_GE(rms(data(), edge), 0.3 * whole);
    EXPECT_GE(rms(data() + length() - edge, edge), 0.3 * whole);
}

// The long loops vary inside: the loudness contour of any second of the
// loop is not the contour one second or more later, so the listener does
// not hear the same breath or the same swell come back pass after pass.
class LongLoopedDataFile : public LoadedDataFile {};

TEST_P(LongLoopedDataFile, DoesNotRepeatItselfWithin) {
    const size_t window = frames_of_ms(50);
    const size_t count = length() / window;
    std::vector<double> contour(count);
    for (size_t w = 0; w < count; ++w) contour[w] = rms(data() + w * window, window);
    double mean = 0;
    for (double v : contour) mean += v / static_cast<double>(count);
    double variance = 0;
    for (double& v : contour) {
        v -= mean;
        variance += v * v;
    }
    ASSERT_GT(variance, 0);
    double most_alike = -1;
    const size_t second = 20;  // windows
    for (size_t lag = second; lag + second <= count; ++lag) {
        double sum = 0;
        for (size_t w = 0; w < count; ++w) sum += contour[w] * contour[(w + lag) % count];
        most_alike = std::max(most_alike, sum / variance);
    }
    EXPECT_LT(most_alike, 0.7);
    std::printf("%s: contour correlation at most %.2f at lags of 1 s or more\n", GetParam().name, most_alike);
}

INSTANTIATE_TEST_SUITE_P(Effects, LongLoopedDataFile, ::testing::ValuesIn(files_where(long_loop)), name_of);

INSTANTIATE_TEST_SUITE_P(Effects, LoopedDataFile, ::testing::ValuesIn(files_where(looped)), name_of);

// Energy per frequency bin of the samples, zero-padded to a power of two at
// least `pad` times their length.
struct Spectrum {
    std::vector<double> power;  // |X(k)|^2 for k = 0 .. size / 2
    size_t size = 0;            // of the transform
    double hz_of(double k, uint32_t rate) const { return k * rate / static_cast<double>(size); }
};

Spectrum spectrum_of(const int16_t* v, size_t n, size_t pad = 1) {
    Spectrum s;
    s.size = 1;
    while (s.size < n * pad) s.size *= 2;
    std::vector<std::complex<double>> x(s.size);
    for (size_t i = 0; i < n; ++i) x[i] = v[i];
    for (size_t i = 1, j = 0; i < s.size; ++i) {
        size_t bit = s.size >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= s.size; len *= 2) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < s.size; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * wk;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
    s.power.resize(s.size / 2 + 1);
    for (size_t k = 0; k < s.power.size(); ++k) s.power[k] = std::norm(x[k]);
    return s;
}

// Frequency of the strongest partial above 20 Hz, between bins by a
// parabola through the logarithms of the peak bin and its neighbours.
double strongest_partial_hz(const std::vector<int16_t>& samples, uint32_t rate) {
    const Spectrum s = spectrum_of(samples.data(), samples.size(), 8);
    const size_t first = static_cast<size_t>(20.0 * s.size / rate) + 1;
    const size_t k = std::max_element(s.power.begin() + first, s.power.end() - 1) - s.power.begin();
    const double a = std::log(s.power[k - 1] + 1), b = std::log(s.power[k] + 1), c = std::log(s.power[k + 1] + 1);
    const double between = a - 2 * b + c < 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
    return s.hz_of(static_cast<double>(k) + between, rate);
}

// Share of the energy of the samples above `hz`.
double share_above(const std::vector<int16_t>& samples, uint32_t rate, double hz) {
    const Spectrum s = spectrum_of(samples.data(), samples.size());
    double above = 0, total = 0;
    for (size_t k = 1; k < s.power.size(); ++k) {
        total += s.power[k];
        above += s.hz_of(static_cast<double>(k), rate) > hz ? s.power[k] : 0;
    }
    return total > 0 ? above / total : 0.0;
}

const DataFile& file_named(const char* name) {
    return *std::find_if(std::begin(kFiles), std::end(kFiles),
                         [&](const DataFile& d) { return std::strcmp(d.name, name) == 0; });
}

// The effects heard through the show's mixer, at the show's mix rate.
class PlayedEffect : public audio_test::NoCardAudioTest {
protected:
    void TearDown() override {
        for (int32_t id : ids_) free_sample(id);
        NoCardAudioTest::TearDown();
    }
    int32_t load(const char* name) {
        const int32_t id = load_wav(path_of(file_named(name)).c_str());
        if (id >= 0) ids_.push_back(id);
        return id;
    }
    // Starts a voice of the effect, looping if the show loops it; the
    // number of output samples it lasts (0 for a loop), or -1.
    int64_t start(const char* name, int32_t pitch, int32_t volume) {
        const int32_t id = load(name);
        EXPECT_GE(id, 0) << name;
        if (id < 0) return -1;
        const bool looped = file_named(name).looped;
        EXPECT_EQ(play_sound_full(id, looped ? kSoundLoop : 0, volume, pitch), 0);
        const SampleSlot* slot = sample_slot(id);
        return looped ? 0 : int64_t{slot->frame_count} * 22050 * 256 / slot->rate / pitch;
    }
    // What one voice plays of the effect at `pitch` and `volume`: the whole
    // sound for a one-shot, `seconds` of it for a loop.
    std::vector<int16_t> play(const char* name, int32_t pitch, int32_t volume = 256, double seconds = 3.0) {
        const int64_t lasts = start(name, pitch, volume);
        if (lasts < 0) return {};
        return audio_test::mix(static_cast<uint32_t>(lasts == 0 ? seconds * 22050 : lasts + 315));
    }
    std::vector<int32_t> ids_;
};

// The key of the show: the music around the pitched effects is in D major
// (the second module, in D minor, plays where no effect does).
bool in_the_key(int semitone_from_c) {
    static const bool kMajorScaleOfD[12] = {false, true, true, false, true, false,
                                            true,  true, false, true, false, true};
    return kMajorScaleOfD[((semitone_from_c % 12) + 12) % 12];
}

// A pitched effect as a scene plays it: the pitch of its call (the start or
// the end of a glide), and where.
struct PlayedNote {
    const char* name;
    int32_t pitch;
    const char* where;
};

void PrintTo(const PlayedNote& p, std::ostream* os) { *os << p.name << " at " << p.pitch << " (" << p.where << ")"; }

// Every pitched effect at the pitches its scenes give it. The point of
// light's third cue in the sentence scene (176) and the hillside's rising
// drum (pitches ms / 200 + 150) but its fourth beat cannot be on the grid
// together with the others whatever the files hold: they move by steps
// that are not semitones, and are left out.
const PlayedNote kPlayedNotes[] = {
    {"point", 256, "points of light, first cue of each"},
    {"point", 216, "points of light, second cue"},
    {"point", 170, "point of light, third cue"},
    {"corde", 256, "strings, string 1"},
    {"corde", 384, "strings, string 0"},
    {"corde", 171, "strings, string 2"},
    {"corde", 114, "strings, string 3"},
    {"peau", 275, "blobs, every beat"},
    {"peau", 184, "hillside, fourth beat"},
    {"drone", 200, "word tunnel, start of the glide"},
    {"drone", 140, "word tunnel, end of the glide"},
    {"bulles", 120, "word tunnel"},
    {"cri", 330, "seam, where the glide rests"},
    {"infra", 256, "letter burst"},
};

std::string name_of_note(const ::testing::TestParamInfo<PlayedNote>& info) {
    return std::string(info.param.name) + "_" + std::to_string(info.param.pitch);
}

class PlayedEffectNote : public PlayedEffect, public ::testing::WithParamInterface<PlayedNote> {};

// What is heard of a pitched effect sits on a note of the key, within 15
// cents on the A440 grid: off it, the effect beats sourly against the
// music's notes.
TEST_P(PlayedEffectNote, SoundsOnANoteOfTheKey) {
    const PlayedNote& p = GetParam();
    const std::vector<int16_t> heard = play(p.name, p.pitch);
    ASSERT_FALSE(heard.empty());
    const double hz = strongest_partial_hz(heard, 22050);
    const double semitones = 12 * std::log2(hz / 440.0) + 69;  // from C-1
    const int note = static_cast<int>(std::lround(semitones));
    const double cents = 100 * (semitones - note);
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const std::string heard_as = std::string(kNames[note % 12]) + std::to_string(note / 12 - 1);
    EXPECT_TRUE(in_the_key(note)) << hz << " Hz is " << heard_as;
    EXPECT_LE(std::fabs(cents), 15) << hz << " Hz is " << heard_as;
    std::printf("%s at %d: strongest partial %.1f Hz, %s %+.0f cents\n", p.name, p.pitch, hz, heard_as.c_str(), cents);
}

INSTANTIATE_TEST_SUITE_P(Scenes, PlayedEffectNote, ::testing::ValuesIn(kPlayedNotes), name_of_note);

// Small speakers play little below 120 Hz: the beat must keep a body above.
TEST_F(PlayedEffect, HeartbeatHasABodyAboveTheSub) {
    const std::vector<int16_t> beat = play("coeur", 256);
    ASSERT_FALSE(beat.empty());
    const double above = share_above(beat, 22050, 120), sub = 1 - share_above(beat, 22050, 100);
    EXPECT_GE(above, 0.30);
    EXPECT_GE(sub, 0.30) << "the sub is gone";
    std::printf("coeur: %.0f %% of its energy above 120 Hz, %.0f %% below 100 Hz\n", 100 * above, 100 * sub);
    // The first thump lands at once, not after a lead-in.
    const auto first_loud = std::find_if(beat.begin(), beat.end(), [](int16_t v) { return std::abs(v) > 32768 / 10; });
    ASSERT_NE(first_loud, beat.end());
    EXPECT_LT(first_loud - beat.begin(), 22050 / 100);
}

// The two eyes play the heart an octave down, with nothing else sounding: a
// speaker that stops at 150 Hz still has to carry most of the beat, and the
// sub is still there under it.
TEST_F(PlayedEffect, HeartbeatCarriesAnOctaveDown) {
    const std::vector<int16_t> beat = play("coeur", 128);
    ASSERT_FALSE(beat.empty());
    const double above = share_above(beat, 22050, 150), sub = 1 - share_above(beat, 22050, 50);
    EXPECT_GE(above, 0.35);
    EXPECT_GE(sub, 0.30) << "the sub is gone";
    std::printf("coeur at pitch 128: %.0f %% of its energy above 150 Hz, %.0f %% below 50 Hz\n", 100 * above,
                100 * sub);
}

// Loudness contour: the RMS of each window of the samples.
std::vector<double> level_contour(const std::vector<int16_t>& samples, size_t window) {
    std::vector<double> contour;
    for (size_t at = 0; at + window <= samples.size(); at += window) contour.push_back(rms(&samples[at], window));
    return contour;
}

// Pearson correlation of the contour with itself `lag` windows later.
double self_correlation(const std::vector<double>& c, size_t lag) {
    const size_t n = c.size() - lag;
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) ma += c[i] / n, mb += c[i + lag] / n;
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += (c[i] - ma) * (c[i + lag] - mb);
        aa += (c[i] - ma) * (c[i] - ma);
        bb += (c[i + lag] - mb) * (c[i + lag] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

// The seam scene holds the breath (pitch 420, volume 170) and the cry (330,
// 120) alone for its last 30 s. Each loop comes back exactly; heard
// together, the pair must not: the level contour is unlike itself at any
// lag a listener could take for a repeated phrase.
TEST_F(PlayedEffect, BreathAndCryDoNotRepeatTogether) {
    ASSERT_GE(start("souffle", 420, 170), 0);
    ASSERT_GE(start("cri", 330, 120), 0);
    const std::vector<double> contour = level_contour(audio_test::mix(30 * 22050), 22050 / 20);
    double most_alike = -1, at = 0;
    for (size_t lag = 2 * 20; lag <= 8 * 20; ++lag) {
        const double c = self_correlation(contour, lag);
        if (c > most_alike) most_alike = c, at = lag / 20.0;
    }
    EXPECT_LT(most_alike, 0.6) << "at a lag of " << at << " s";
    std::printf("breath and cry: contour correlation at most %.2f (lag %.2f s) at lags of 2-8 s\n", most_alike, at);
}

}  // namespace
