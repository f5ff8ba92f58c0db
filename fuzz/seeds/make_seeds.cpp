// Writes the fuzzers' starting corpus: a few small whole files that load,
// each reaching other parts of its reader (sample formats, chunk layouts,
// both playback modes, many effects), so that mutations start deep inside
// the format instead of at its first bytes.
//   make_seeds DIR  ->  DIR/wav_fuzz/*.wav, DIR/s3m_fuzz/*.s3m
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "s3m_writer.h"
#include "wav_writer.h"

namespace {

// The constant is 2 pi, so 0.05 cycles per frame repeats every 20 frames. The peak of 0.8 keeps
// samples inside the -1 to 1 that pcm needs.
Signal tone(int frames, double cycles_per_frame) {
    Signal s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) s[static_cast<size_t>(i)] = 0.8 * std::sin(6.283185307 * cycles_per_frame * i);
    return s;
}

// Values must lie within -1 to 1, or the product no longer fits 16 bits. The cast cuts towards
// zero: 0.8 becomes 26213.
std::vector<int16_t> pcm(const Signal& s) {
    std::vector<int16_t> out;
    for (double v : s) out.push_back(static_cast<int16_t>(v * 32767));
    return out;
}

bool write_wavs(const std::string& dir) {
    struct Seed {
        const char* name;
        WavLayout layout;
        bool stereo;
    };
    const Seed seeds[] = {
        {"mono8", {11025, 8, false, ""}, false},
        {"mono16", {22050, 16, false, ""}, false},
        {"stereo16_ext", {44100, 16, true, ""}, true},
        {"stereo8_list", {8000, 8, false, "seed"}, true},
    };
    bool ok = true;
    for (const Seed& seed : seeds) {
        const Signal left = tone(150, 0.05);
        const Signal right = seed.stereo ? tone(150, 0.03) : Signal{};
        // Testing ok first means that after one failed write no further file is attempted. A mono
        // seed passes an empty right signal.
        ok = ok && write_file(dir + "/" + seed.name + ".wav", encode_wav(seed.layout, left, right));
    }
    // A data size of 0xFFFFFFFF, as a recorder writes that cannot seek back.
    std::vector<uint8_t> streamed = encode_wav(WavLayout{}, tone(100, 0.02), Signal{});
    // Bytes 40 to 43 hold the data size in a plain 44-byte header: 12 for RIFF, 24 for the format
    // chunk, 4 for the data tag. This holds only while the default WavLayout puts no longer format
    // chunk or extra chunk before the data.
    for (int i = 0; i < 4; ++i) streamed[40 + i] = 0xFF;
    return ok && write_file(dir + "/streamed.wav", streamed);
}

s3m::Instrument instrument(const Signal& s, bool sixteen_bit, bool stereo, bool looped, uint16_t format) {
    s3m::Instrument inst;
    const std::vector<int16_t> frames = pcm(s);
    const std::vector<int16_t> right = pcm(tone(static_cast<int>(s.size()), 0.011));
    s3m::set_sample_frames(inst, frames, stereo ? &right : nullptr, sixteen_bit, format);
    // The loop points derive from inst.length, so they must follow set_sample_frames. A length of
    // 256 loops from 64 to 256, after the first quarter has played once.
    if (looped) {
        inst.flags |= s3m::kLoop;
        inst.loop_start = inst.length / 4;
        inst.loop_end = inst.length;
    }
    return inst;
}

// A module of `channels` channels whose one pattern plays notes with the
// given effects, one row each, over all channels in turn.
s3m::Module module_with(int channels, uint16_t version, uint16_t format, const std::vector<s3m::Cell>& effects) {
    s3m::Module m;
    m.creator_version = version;
    m.sample_format = format;
    // Settings stay within 0 to 15, so in a module of 20 channels the last four repeat 0 to 3.
    for (int c = 0; c < channels; ++c) m.channel_settings[static_cast<size_t>(c)] = static_cast<uint8_t>(c % 16);
    m.instruments.push_back(instrument(tone(256, 0.04), false, false, true, format));
    m.instruments.push_back(instrument(tone(200, 0.07), true, true, false, format));
    m.patterns.resize(2);
    // In this format 254 is a marker that playback skips and 255 ends the song, so pattern 0
    // plays, then pattern 1.
    m.orders = {0, 254, 1, 255};
    int row = 0;
    for (const s3m::Cell& e : effects) {
        // Effects go on every second row, 32 to a pattern, moving one channel on each time. With 4
        // channels, effect 5 lands in pattern 0, row 10, channel 1. Two patterns hold 64 effects;
        // a longer list would index past m.patterns.
        s3m::Cell& cell = m.patterns[static_cast<size_t>(row / 32)].rows[static_cast<size_t>(row % 32 * 2)]
                                     [static_cast<size_t>(row % channels)];
        // The whole cell is copied first, as the copy would overwrite a note or instrument set
        // before it. Octaves run 4 to 6, and instrument numbers count from 1, alternating between
        // the two above: effect 5 gets octave 6, semitone 5, instrument 2.
        cell = e;
        cell.note = s3m::note(4 + row % 3, row % 12);
        cell.instrument = static_cast<uint8_t>(1 + row % 2);
        ++row;
    }
    m.patterns[1].row_count = 40;  // a short pattern
    return m;
}

// Leaves note and instrument for module_with to fill in. Without a volume argument the cell
// carries kNoVolume.
s3m::Cell effect(char letter, uint8_t info, uint8_t volume = s3m::kNoVolume) {
    s3m::Cell c;
    c.command = s3m::cmd(letter);
    c.info = info;
    c.volume = volume;
    return c;
}

bool write_modules(const std::string& dir) {
    using s3m::kSignedSamples;
    using s3m::kUnsignedSamples;
    const std::vector<s3m::Cell> slides = {effect('D', 0x0F), effect('D', 0xF1), effect('E', 0x08), effect('F', 0xF2),
                                           effect('G', 0x10), effect('H', 0x44), effect('J', 0x37), effect('K', 0x02),
                                           effect('L', 0x20), effect('O', 0x20), effect('Q', 0x13), effect('R', 0x44),
                                           effect('I', 0x22), effect('U', 0x21), effect('V', 0x30, 40)};
    // The effects that move the play position, C and B, stand last so that the rows before them
    // are played first.
    const std::vector<s3m::Cell> specials = {effect('S', 0x81), effect('S', 0xC2), effect('S', 0xD1), effect('S', 0xB0),
                                             effect('S', 0xB2), effect('S', 0xE1), effect('S', 0x31), effect('S', 0x41),
                                             effect('A', 0x03), effect('T', 0x60), effect('T', 0x12), effect('W', 0x02),
                                             effect('X', 0x40), effect('Z', 0x10), effect('C', 0x10), effect('B', 0x00)};
    // Each effect list is paired with both an older and a newer creator version, and with both
    // sample formats. The 20 channels go beyond the 16 distinct channel settings.
    const struct {
        const char* name;
        s3m::Module module;
    } seeds[] = {
        {"classic_slides", module_with(4, 0x1320, kUnsignedSamples, slides)},
        {"extended_slides", module_with(4, 0x4050, kSignedSamples, slides)},
        {"classic_specials", module_with(8, 0x1300, kSignedSamples, specials)},
        {"extended_specials", module_with(20, 0x4050, kUnsignedSamples, specials)},
    };
    bool ok = true;
    for (const auto& seed : seeds) ok = ok && s3m::write_module_file(seed.module, dir + "/" + seed.name + ".s3m");
    return ok;
}

}  // namespace

// Exits with 2 on wrong usage and 1 when a write fails, in which case perror adds the system's
// last error. The modules are not tried once the WAV files have failed. main itself creates no
// directories.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (!write_wavs(dir + "/wav_fuzz") || !write_modules(dir + "/s3m_fuzz")) {
        std::perror("make_seeds");
        return 1;
    }
    return 0;
}
