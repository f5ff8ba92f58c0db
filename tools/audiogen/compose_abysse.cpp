// "abysse": a dark minute in D minor: a filtered drone and gusting wind whose
// resonant filters sweep, a slow heartbeat of sub thumps, a choir swelling
// through its channel volume, glass bells and washes played backwards.
// Played in the extended mode of the player.
#include <vector>

#include "music_modules.h"

namespace abysse_song {

using s3m::note_named;

constexpr int kPatterns = 5;
constexpr int kGongRows = 12;
constexpr uint32_t kTickSamples = 22050 * 5 / (80 * 2);  // at tempo 80
constexpr uint32_t kGongFrames = kGongRows * 6 * kTickSamples;

enum Channel { kDrone, kDroneFifth, kSub, kChoirA, kChoirB, kGlass, kSwell, kWind, kFlow, kLevel, kChannels };
enum Instrument : uint8_t {
    kDroneSound = 1,
    kSubSound,
    kGongSound,
    kChoirSound,
    kGlassSound,
    kWindSound,
    kInstrumentCount = kWindSound
};

struct Voicing {
    int row;  // song row where it starts
    const char* a;
    const char* b;
};

// The choir's chords: D minor, B flat, G minor, A; faster in the climax.
const Voicing kChoir[] = {
    {64, "F-3", "A-3"},  {96, "F-3", "A#3"},  {128, "G-3", "A#3"}, {160, "A-3", "C#4"},
    {192, "F-3", "A-3"}, {208, "F-3", "A#3"}, {224, "G-3", "A#3"}, {240, "A-3", "C#4"},
    {256, "F-3", "A-3"},
};

struct Bell {
    int row;
    const char* pitch;
    uint8_t volume;
};

const Bell kGlassLine[] = {
    {48, "D-5", 30},  {128, "A#4", 34}, {140, "A-4", 30}, {148, "G-4", 28}, {160, "C#5", 34},
    {172, "E-5", 30}, {180, "A-4", 28}, {192, "D-5", 36}, {200, "F-5", 32}, {208, "D-5", 32},
    {216, "A#4", 30}, {224, "G-4", 34}, {232, "A#4", 30}, {240, "A-4", 36}, {248, "C#5", 30},
    {256, "D-5", 32}, {280, "A-4", 24},
};

class Abysse {
public:
    explicit Abysse(s3m::Module& m) : score_(m, kPatterns) {}

    void compose() {
        flow();
        drones();
        wind();
        heartbeat();
        choir();
        bells();
        swells();
    }

    int clashes() const { return score_.clashes(); }

private:
    s3m::Score score_;

    // Tempo and global volume: the song opens at full level on the wind's
    // own rise from silence, slows and sinks at its end.
    void flow() {
        score_.effect(0, kFlow, 'T', 80);
        score_.effect(0, kLevel, 'V', 0x40);
        score_.effect_rows(4 * 64 + 40, 4 * 64 + 47, kFlow, 'T', 0x01);
        score_.effect_rows(4 * 64 + 48, 4 * 64 + 60, kLevel, 'W', 0x01);
    }

    // Z cutoffs from `from` to `to` over [start, end), one step per row.
    void sweep(int channel, int start, int end, int from, int to) {
        for (int row = start; row < end; ++row) {
            int cutoff = from + (to - from) * (row - start) / (end - start);
            if (score_.at(row, channel).command == 0) score_.effect(row, channel, 'Z', static_cast<uint8_t>(cutoff));
        }
    }

    void drones() {
        // The drone opens from silence through its channel volume.
        score_.effect(15, kDrone, 'M', 0x00);
        score_.note(16, kDrone, note_named("D-2"), kDroneSound, 40);
        score_.effect(16, kDrone, 'Z', 0x18);
        score_.effect(17, kDrone, 'Z', 0x84);
        score_.effect_rows(18, 30, kDrone, 'N', 0x10);
        sweep(kDrone, 30, 64, 0x18, 0x38);
        sweep(kDrone, 64, 128, 0x38, 0x28);
        sweep(kDrone, 128, 192, 0x28, 0x48);
        score_.effect(192, kDrone, 'Z', 0x88);
        sweep(kDrone, 193, 256, 0x48, 0x5C);
        // The drone is gone when the song starts again.
        score_.effect_rows(304, 319, kDrone, 'N', 0x01);
        sweep(kDrone, 256, 320, 0x5C, 0x14);

        score_.effect(63, kDroneFifth, 'M', 0x10);
        score_.note(64, kDroneFifth, note_named("A-2"), kDroneSound, 30);
        score_.effect(64, kDroneFifth, 'Z', 0x20);
        score_.effect(65, kDroneFifth, 'Z', 0x82);
        score_.effect_rows(66, 76, kDroneFifth, 'N', 0x20);
        sweep(kDroneFifth, 76, 192, 0x20, 0x40);
        sweep(kDroneFifth, 192, 256, 0x40, 0x30);
        // Down to the low A for the dominant, back at the end.
        score_.note(160, kDroneFifth, note_named("A-1"), kDroneSound, 34);
        score_.note(192, kDroneFifth, note_named("A-2"), kDroneSound, 30);
        score_.effect_rows(280, 300, kDroneFifth, 'N', 0x02);
        sweep(kDroneFifth, 256, 320, 0x30, 0x18);
    }

    void wind() {
        score_.note(0, kWind, note_named("C-4"), kWindSound, 40);
        score_.effect(0, kWind, 'M', 0x28);
        score_.effect(1, kWind, 'Z', 0x30);
        score_.effect(2, kWind, 'Z', 0x88);
        score_.effect_rows(3, 7, kWind, 'N', 0x10);
        // Gusts: the cutoff rises and falls every eight seconds or so.
        const int gust = 40;
        for (int start = 12; start < score_.rows(); start += gust) {
            int end = start + gust < score_.rows() ? start + gust : score_.rows();
            int middle = (start + end) / 2;
            sweep(kWind, start, middle, 0x20, 0x50);
            sweep(kWind, middle, end, 0x50, 0x20);
        }
    }

    // A slow heartbeat: lub and a softer dub, every eight rows.
    void heartbeat() {
        for (int row = 64; row < 4 * 64 + 48; row += 8) {
            const bool climax = row >= 3 * 64;
            score_.note(row, kSub, note_named("C-4"), kSubSound, climax ? 54 : 46);
            score_.note(row + 2, kSub, note_named("A#3"), kSubSound, climax ? 36 : 30);
        }
    }

    void choir() {
        const int count = sizeof kChoir / sizeof kChoir[0];
        for (int i = 0; i < count; ++i) {
            const Voicing& v = kChoir[i];
            score_.note(v.row, kChoirA, note_named(v.a), kChoirSound, 40);
            score_.note(v.row, kChoirB, note_named(v.b), kChoirSound, 36);
        }
        // The choir comes up from silence on its channel volume, breathes with
        // the chords, and sinks away at the end.
        score_.effect(64, kChoirA, 'M', 0x00);
        score_.effect(64, kChoirB, 'M', 0x00);
        score_.effect_rows(65, 80, kChoirA, 'N', 0x10);
        score_.effect_rows(68, 84, kChoirB, 'N', 0x10);
        for (int row : {96, 128, 160}) {
            score_.effect_rows(row - 6, row, kChoirA, 'N', 0x01);
            score_.effect_rows(row + 1, row + 6, kChoirA, 'N', 0x20);
        }
        score_.effect_rows(4 * 64 + 24, 4 * 64 + 56, kChoirA, 'N', 0x01);
        score_.effect_rows(4 * 64 + 20, 4 * 64 + 52, kChoirB, 'N', 0x01);
    }

    void bells() {
        for (const Bell& b : kGlassLine) score_.note(b.row, kGlass, note_named(b.pitch), kGlassSound, b.volume);
    }

    // Sounds played backwards, each swelling into the downbeat that follows.
    void swells() {
        reversed(64 + 64 - kGongRows, "C-4", kGongSound, 34);
        reversed(128 + 13, "A-4", kGlassSound, 26);
        reversed(192 - kGongRows, "C-4", kGongSound, 40);
        reversed(256 - kGongRows, "C-4", kGongSound, 44);
        reversed(256 + 16 + 3, "D-5", kGlassSound, 20);
    }

    void reversed(int row, const char* pitch, uint8_t instrument, uint8_t volume) {
        score_.note(row, kSwell, note_named(pitch), instrument, volume);
        score_.effect(row, kSwell, 'S', 0x9F);
    }
};

}  // namespace abysse_song

s3m::Module compose_abysse() {
    using namespace abysse_song;
    s3m::Module m;
    m.title = "abysse";
    m.creator_version = 0x4050;
    m.sample_format = s3m::kSignedSamples;
    m.global_volume = 64;
    m.initial_speed = 6;
    m.initial_tempo = 80;
    m.master_volume = kMasterVolume;
    for (int c = 0; c < kChannels; ++c) m.channel_settings[c] = static_cast<uint8_t>(c % 2 ? 8 + c / 2 : c / 2);
    for (int p = 0; p < kPatterns; ++p) m.orders.push_back(static_cast<uint8_t>(p));
    Abysse song(m);
    song.compose();
    if (song.clashes() != 0) {
        m.patterns.clear();
        return m;
    }
    // The score was balanced at a master volume of 36.
    const std::vector<double> level = spread_gains(m, kInstrumentCount, 36);
    auto at = [&](Instrument i) { return level[i - 1]; };
    const uint16_t f = m.sample_format;
    m.instruments = {instruments::deep_drone(f, at(kDroneSound)), instruments::sub_pulse(f, at(kSubSound)),
                     instruments::gong(f, kGongFrames, at(kGongSound)), instruments::choir(f, at(kChoirSound)),
                     instruments::glass(f, at(kGlassSound)), instruments::wind(f, at(kWindSound))};
    return m;
}
