// "nappe": a slow warm pad in D major with a round bass, a flute melody and
// its echo, bells, harp and breaths of air; about three minutes before it
// loops, played in the classic mode of the player.
#include <cstring>
#include <vector>

#include "music_modules.h"

namespace nappe_song {

using s3m::note_named;

constexpr int kPatterns = 14;
constexpr int kBar = 16;          // rows per bar
constexpr int kChord = 2 * kBar;  // rows per chord

enum Channel { kPad0, kPad1, kPad2, kBass, kLead, kEcho, kSparkle, kAir, kPad3, kFlow, kLevel, kChannels };
enum Instrument : uint8_t {
    kPadSound = 1,
    kBassSound,
    kFluteSound,
    kCelestaSound,
    kHarpSound,
    kAirSound,
    kOpeningPadSound,
    kEchoSound,       // the flute, softer, for the echo
    kBassPulseSound,  // the bass as a short pulse
    kInstrumentCount = kBassPulseSound
};

// The echo's share of the lead's loudness.
constexpr double kEchoShare = 2.0 / 5.0;

constexpr Channel kPads[4] = {kPad0, kPad1, kPad2, kPad3};

struct Chord {
    const char* bass;
    const char* pad[4];
    const char* bell;       // root of the bell shimmer
    uint8_t arpeggio;       // J: the two intervals above it
};

const Chord kDmaj9{"D-2", {"F#3", "A-3", "C#4", "E-4"}, "D-6", 0x47};
const Chord kBm9{"B-1", {"F#3", "A-3", "C#4", "D-4"}, "B-5", 0x37};
const Chord kGmaj9{"G-1", {"F#3", "A-3", "B-3", "D-4"}, "G-5", 0x47};
const Chord kAsus2{"A-1", {"E-3", "A-3", "B-3", "E-4"}, "A-5", 0x27};
const Chord kEm9{"E-2", {"G-3", "B-3", "D-4", "F#4"}, "E-5", 0x37};
const Chord kFsm7{"F#2", {"A-3", "C#4", "E-4", "F#4"}, "F#5", 0x37};
const Chord kGmaj7{"G-1", {"G-3", "B-3", "D-4", "F#4"}, "G-5", 0x47};
const Chord kA7sus4{"A-1", {"G-3", "A-3", "D-4", "E-4"}, "A-5", 0x57};

const Chord* const kProgressionA[4] = {&kDmaj9, &kBm9, &kGmaj9, &kAsus2};
const Chord* const kProgressionB[4] = {&kEm9, &kFsm7, &kGmaj7, &kA7sus4};

// The chord under each chord-long stretch of the song, two per pattern.
const Chord& chord_at(int song_row) {
    static const int sections[kPatterns] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0};
    const int pattern = song_row / s3m::kRows;
    const int index = (pattern % 2) * 2 + (song_row % s3m::kRows) / kChord;
    return *(sections[pattern] ? kProgressionB : kProgressionA)[index];
}

// A melody note: bar and row within the phrase, pitch, length in rows,
// whether it glides in from the previous note.
struct Tone {
    int bar, row;
    const char* pitch;
    int length;
    bool glide = false;
};

const std::vector<Tone> kThemeOne = {
    {0, 0, "A-4", 6},  {0, 6, "F#4", 2},  {0, 8, "E-4", 4},  {0, 12, "D-4", 4}, {1, 0, "E-4", 8},
    {1, 8, "F#4", 8},  {2, 0, "D-5", 6},  {2, 6, "C#5", 2},  {2, 8, "B-4", 8},  {3, 0, "A-4", 12},
    {4, 0, "B-4", 4},  {4, 4, "A-4", 4},  {4, 8, "F#4", 8},  {5, 0, "D-4", 4},  {5, 4, "E-4", 4},
    {5, 8, "F#4", 4},  {5, 12, "A-4", 4}, {6, 0, "B-4", 8},  {6, 8, "A-4", 4},  {6, 12, "E-4", 4},
    {7, 0, "E-4", 14},
};

const std::vector<Tone> kThemeTwo = {
    {0, 0, "F#5", 8},  {0, 8, "E-5", 4, true}, {0, 12, "D-5", 4}, {1, 0, "C#5", 4},       {1, 4, "D-5", 4},
    {1, 8, "E-5", 8},  {2, 0, "F#5", 6},       {2, 6, "E-5", 2},  {2, 8, "D-5", 4},       {2, 12, "C#5", 4},
    {3, 0, "B-4", 8, true}, {3, 8, "A-4", 6},  {4, 0, "B-4", 4},  {4, 4, "D-5", 4},       {4, 8, "F#5", 8, true},
    {5, 0, "E-5", 4},  {5, 4, "D-5", 4},       {5, 8, "B-4", 8},  {6, 0, "A-4", 4},       {6, 4, "B-4", 4},
    {6, 8, "E-5", 8, true}, {7, 0, "E-5", 14},
};

// Long notes over the bridge.
const std::vector<Tone> kBridgeLine = {
    {0, 4, "B-4", 12}, {1, 8, "A-4", 8}, {2, 4, "C#5", 12}, {3, 8, "A-4", 6},
    {4, 4, "D-5", 12}, {5, 8, "B-4", 8}, {6, 4, "E-5", 20},
};

class Nappe {
public:
    explicit Nappe(s3m::Module& m) : score_(m, kPatterns) {}

    void compose() {
        flow();
        pads();
        bass();
        // The theme comes in softly with the bass and returns in full; the
        // second theme, with the bells, is the song's height.
        melody(2 * 64, kThemeOne, 26);
        melody(4 * 64, kThemeOne, 38);
        melody(8 * 64, kThemeTwo, 48);
        melody(10 * 64, kBridgeLine, 30);
        melody(12 * 64, std::vector<Tone>(kThemeOne.begin(), kThemeOne.begin() + 10), 38);
        outro_melody();
        sparkle();
        air();
    }

    int clashes() const { return score_.clashes(); }

private:
    s3m::Score score_;

    static int song_row(int pattern, int row) { return pattern * s3m::kRows + row; }

    // Tempo, global volume, the loop in the bridge and the pauses.
    void flow() {
        score_.effect(0, kFlow, 'T', 75);
        score_.effect(0, kLevel, 'V', 0x40);
        score_.effect(song_row(10, 0), kLevel, 'V', 0x3A);
        score_.effect(song_row(10, 48), kFlow, 'S', 0xB0);
        score_.effect(song_row(10, 63), kFlow, 'S', 0xB1);
        score_.effect(song_row(11, 63), kFlow, 'S', 0xE1);
        score_.effect(song_row(12, 0), kLevel, 'V', 0x40);
        score_.effect(song_row(13, 32), kFlow, 'T', 72);
        score_.effect(song_row(13, 48), kFlow, 'T', 69);
        score_.effect(song_row(13, 56), kFlow, 'T', 66);
        score_.effect(song_row(13, 63), kFlow, 'S', 0xE3);
    }

    void pads() {
        const int total = score_.rows();
        // The first chord swells in from nothing on the pad's own slow rise,
        // under the fade-in of the show.
        for (int v = 0; v < 4; ++v) score_.note(0, kPads[v], note_named(kDmaj9.pad[v]), kOpeningPadSound, 36);
        for (int row = kChord; row < total; row += kChord) {
            const Chord& before = chord_at(row - kChord);
            const Chord& now = chord_at(row);
            const bool bridge = row >= song_row(10, 0) && row < song_row(12, 0);
            for (int v = 0; v < 4; ++v) {
                if (std::strcmp(now.pad[v], before.pad[v]) == 0) continue;
                score_.note(row, kPads[v], note_named(now.pad[v]), kPadSound, 30);
                // Changing voices enter one after the other, the lowest
                // straight into its sustain.
                if (bridge) continue;
                if (v == 0) {
                    score_.effect(row, kPads[v], 'O', 0x10);
                } else {
                    score_.effect(row, kPads[v], 'S', static_cast<uint8_t>(0xD0 + v));
                }
            }
        }
        // A slow shimmer over the bridge.
        for (int v = 0; v < 4; ++v) {
            for (int row = song_row(10, 0); row < song_row(12, 0); ++row) {
                if (!score_.at(row, kPads[v]).command) score_.effect(row, kPads[v], 'R', 0x42);
            }
        }
        // The pads thin out at the end before the song starts again.
        for (int v = 0; v < 4; ++v) score_.effect_rows(song_row(13, 44), song_row(13, 48), kPads[v], 'D', 0x01);
    }

    void bass() {
        for (int row = song_row(2, 0); row < score_.rows(); row += kChord) {
            const Chord& c = chord_at(row);
            const uint8_t root = note_named(c.bass);
            const bool bridge = row >= song_row(10, 0) && row < song_row(12, 0);
            if (bridge) {
                // Short pulses, dying away in their own sample.
                for (int beat = 0; beat < kChord; beat += 4) {
                    score_.note(row + beat, kBass, beat % 8 == 0 ? root : static_cast<uint8_t>(root + 0x10),
                                kBassPulseSound, beat % 8 == 0 ? 34 : 22);
                }
                continue;
            }
            score_.note(row, kBass, root, kBassSound, 32);
            if (row >= song_row(13, 32)) {
                // The last chord's bass sinks a little and fades.
                score_.effect_rows(row + 20, row + 24, kBass, 'E', 0x01);
                score_.effect_rows(row + 24, row + 31, kBass, 'D', 0x02);
                continue;
            }
            score_.off(row + 14, kBass);
            score_.note(row + 16, kBass, root, kBassSound, 28);
            // A fifth above, leaning into the next chord.
            const uint8_t fifth = static_cast<uint8_t>((root & 0xF) + 7 < 12 ? root + 7 : root + 0x10 + 7 - 12);
            score_.note(row + 26, kBass, fifth, kBassSound, 24);
            score_.effect_rows(row + 29, row + 31, kBass, 'E', 0x02);
            score_.off(row + 31, kBass);
        }
    }

    // A phrase on the lead, doubled by the echo 3.5 rows later and softer.
    void melody(int start, const std::vector<Tone>& tones, uint8_t volume) {
        for (size_t i = 0; i < tones.size(); ++i) {
            const Tone& t = tones[i];
            const int at = start + t.bar * kBar + t.row;
            const int end = at + t.length;
            const bool rest_after = i + 1 == tones.size() ||
                                    start + tones[i + 1].bar * kBar + tones[i + 1].row > end;
            const uint8_t pitch = note_named(t.pitch);
            if (t.glide && i > 0) {
                score_.note(at, kLead, pitch, 0);
                score_.effect_rows(at, at + 2, kLead, 'G', 0x06);
            } else {
                score_.note(at, kLead, pitch, kFluteSound, volume);
            }
            const int fade = rest_after ? 2 : 0;
            if (t.length >= 4) score_.effect_rows(at + 2, end - fade, kLead, 'H', 0x31);
            if (rest_after) {
                score_.effect_rows(end - fade, end, kLead, 'K', 0x03);
                if (end < score_.rows() && !score_.has_note(end, kLead)) score_.off(end, kLead);
            }
            const int echo = at + 3;
            if (echo < score_.rows()) {
                score_.note(echo, kEcho, pitch, kEchoSound, volume);
                score_.effect(echo, kEcho, 'S', 0xD3);
            }
            const int echo_end = end + 3;
            if (rest_after && echo_end < score_.rows() && !score_.has_note(echo_end, kEcho)) {
                score_.off(echo_end, kEcho);
                score_.effect(echo_end, kEcho, 'S', 0xD3);
            }
        }
    }

    // The song ends on a held E that glides down to D and fades.
    void outro_melody() {
        const int at = song_row(13, 0);
        score_.note(at, kLead, note_named("B-4"), kFluteSound, 34);
        score_.effect_rows(at + 2, at + 12, kLead, 'H', 0x31);
        score_.note(at + 16, kLead, note_named("A-4"), kFluteSound, 34);
        score_.effect_rows(at + 18, at + 32, kLead, 'H', 0x31);
        score_.note(at + 32, kLead, note_named("E-4"), kFluteSound, 36);
        score_.effect_rows(at + 34, at + 44, kLead, 'H', 0x21);
        score_.note(at + 44, kLead, note_named("D-4"), 0);
        score_.effect(at + 44, kLead, 'G', 0x02);
        score_.effect_rows(at + 45, at + 49, kLead, 'L', 0x01);
        score_.effect_rows(at + 49, at + 52, kLead, 'G', 0x02);
        score_.effect_rows(at + 52, at + 60, kLead, 'K', 0x01);
        score_.off(at + 63, kLead);
    }

    void sparkle() {
        // Single bells over the second half of the intro.
        const int bells[][2] = {{8, 0}, {20, 2}, {40, 1}, {52, 3}};
        for (const auto& b : bells) {
            const int row = song_row(1, b[0]);
            const Chord& c = chord_at(row);
            score_.note(row, kSparkle, note_named(c.pad[b[1]]) + 0x20, kCelestaSound, 30);
        }
        // Harp echoes closing the section before the melody.
        harp_echo(song_row(3, 40), "E-5", 38);
        harp_echo(song_row(3, 52), "B-4", 32);
        // Bell shimmers on each chord of the second section, the second
        // theme and the bridge.
        for (int pattern : {6, 7, 8, 9, 11}) {
            for (int half = 0; half < 2; ++half) {
                const int row = song_row(pattern, half * kChord);
                const Chord& c = chord_at(row);
                score_.note(row, kSparkle, note_named(c.bell), kCelestaSound, 24);
                score_.effect_rows(row, row + 4, kSparkle, 'J', c.arpeggio);
                score_.effect(row + 4, kSparkle, 'S', 0xC2);
                harp_echo(row + 16, c.pad[3 - half], 34);
            }
        }
        // Harp figures over the repeated end of the bridge's first half.
        const char* figure[] = {"F#4", "A-4", "C#5", "E-5", "F#5", "E-5", "C#5", "A-4"};
        for (int i = 0; i < 8; ++i) {
            const int row = song_row(10, 48 + 2 * i);
            score_.note(row, kSparkle, note_named(figure[i]), kHarpSound, static_cast<uint8_t>(28 + (i % 4) * 3));
        }
    }

    // A harp note repeated every 15 ticks, softer each time.
    void harp_echo(int row, const char* pitch, uint8_t volume) {
        score_.note(row, kSparkle, note_named(pitch), kHarpSound, volume);
        score_.effect_rows(row, row + 10, kSparkle, 'Q', 0x6F);
    }

    void air() {
        // Each breath starts elsewhere in the sample (O00 would repeat the last).
        const uint8_t offsets[] = {0x00, 0x20, 0x40, 0x10};
        int k = 0;
        for (int row = 8; row < score_.rows(); row += kChord, ++k) {
            score_.note(row, kAir, note_named("C-4"), kAirSound, 34);
            if (offsets[k % 4] != 0) score_.effect(row, kAir, 'O', offsets[k % 4]);
            // Now and then the breath rises as it goes.
            if (k % 4 == 1) score_.effect_rows(row + 1, row + 5, kAir, 'F', 0x01);
        }
    }
};

}  // namespace nappe_song

s3m::Module compose_nappe() {
    using namespace nappe_song;
    s3m::Module m;
    m.title = "nappe";
    m.creator_version = 0x1320;
    m.sample_format = s3m::kUnsignedSamples;
    m.global_volume = 64;
    m.initial_speed = 6;
    m.initial_tempo = 75;
    m.master_volume = kMasterVolume;
    for (int c = 0; c < kChannels; ++c) m.channel_settings[c] = static_cast<uint8_t>(c % 2 ? 8 + c / 2 : c / 2);
    for (int p = 0; p < kPatterns; ++p) m.orders.push_back(static_cast<uint8_t>(p));
    Nappe song(m);
    song.compose();
    if (song.clashes() != 0) {
        m.patterns.clear();
        return m;
    }
    // The score was balanced at a master volume of 32.
    const std::vector<double> level = spread_gains(m, kInstrumentCount, 32);
    auto at = [&](Instrument i) { return level[i - 1]; };
    const uint16_t f = m.sample_format;
    m.instruments = {instruments::warm_pad(f, at(kPadSound)),
                     instruments::round_bass(f, at(kBassSound)),
                     instruments::soft_flute(f, at(kFluteSound)),
                     instruments::celesta(f, at(kCelestaSound)),
                     instruments::harp(f, at(kHarpSound)),
                     instruments::air(f, at(kAirSound)),
                     instruments::opening_pad(f, at(kOpeningPadSound)),
                     instruments::soft_flute(f, at(kEchoSound) * kEchoShare),
                     instruments::bass_pulse(f, at(kBassPulseSound))};
    return m;
}
