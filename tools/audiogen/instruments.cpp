// Synthesis of the modules' instruments. Sustained instruments are sums of
// partials with a whole number of cycles over their loop, so the loop joins
// its start without a seam; one-shot instruments are decaying partials or
// filtered noise. Everything is computed from fixed seeds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "music_modules.h"

namespace instruments {

namespace {

using Signal = std::vector<double>;

constexpr double kTau = 6.283185307179586476925;
constexpr double kMiddleC = 261.6255653005986;

// Rates chosen so that one cycle of C is a whole number of frames.
constexpr uint32_t kLoopRate = 16744;  // 64 frames per cycle of C-4
constexpr uint32_t kPlainRate = 22050;

// A fixed-seed linear congruential generator.
class Random {
public:
    explicit Random(uint32_t seed) : state_(seed) {}
    double uniform() {  // [0, 1)
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) / 16777216.0;
    }
    double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }

private:
    uint32_t state_;
};

// One partial of a looped sound: `cycles` whole periods over the loop.
struct LoopPartial {
    uint64_t cycles;
    double amplitude;
    double phase;
};

// The periodic sum of partials at frame n of a loop of `length` frames. The
// phase is reduced with integers, so frame n and frame n + length agree.
double loop_value(const std::vector<LoopPartial>& partials, uint64_t n, uint64_t length) {
    double sum = 0;
    for (const LoopPartial& p : partials) {
        uint64_t k = (n * p.cycles) % length;
        sum += p.amplitude * std::sin(kTau * static_cast<double>(k) / static_cast<double>(length) + p.phase);
    }
    return sum;
}

// A looped sound: `attack` frames shaped by `envelope`, then the loop of
// `length` frames, the same periodic signal throughout.
template <class Envelope, class Transient>
Signal looped_sound(const std::vector<LoopPartial>& partials, uint32_t attack, uint32_t length, Envelope envelope,
                    Transient transient) {
    Signal out(attack + length);
    for (uint32_t n = 0; n < out.size(); ++n) {
        double v = loop_value(partials, n, length);
        if (n < attack) v = v * envelope(n) + transient(n);
        out[n] = v;
    }
    return out;
}

double rise(uint32_t n, uint32_t frames) {
    if (n >= frames) return 1.0;
    double s = std::sin(0.25 * kTau * n / frames);
    return s * s;
}

// Scales to `peak` of full scale and rounds to 16-bit frames.
std::vector<int16_t> to_frames(const Signal& signal, double peak, double reference = 0) {
    double top = reference;
    if (top == 0) {
        for (double v : signal) top = std::max(top, std::fabs(v));
    }
    std::vector<int16_t> frames(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) {
        double v = top > 0 ? signal[i] / top * peak * 32767.0 : 0.0;
        frames[i] = static_cast<int16_t>(std::lround(std::clamp(v, -32767.0, 32767.0)));
    }
    return frames;
}

s3m::Instrument make(const std::string& name, const Signal& signal, bool sixteen_bit, uint16_t format, double level,
                     uint32_t c2_speed, uint32_t loop_start = 0, uint32_t loop_end = 0) {
    s3m::Instrument inst;
    inst.name = name;
    inst.filename = name.substr(0, 8) + ".smp";
    inst.c2_speed = c2_speed;
    inst.volume = 64;
    if (loop_end > loop_start) {
        inst.flags = s3m::kLoop;
        inst.loop_start = loop_start;
        inst.loop_end = loop_end;
    }
    // A looped sound holds its level as long as the note: it must hold no
    // offset either. Moving it by a constant keeps the loop seamless.
    Signal centred = signal;
    if (loop_end > loop_start) {
        double mean = 0;
        for (double v : signal) mean += v / static_cast<double>(signal.size());
        for (double& v : centred) v -= mean;
    }
    std::vector<int16_t> frames = to_frames(centred, level);
    s3m::set_sample_frames(inst, frames, nullptr, sixteen_bit, format);
    return inst;
}

// Decaying partials: frequency ratio to the fundamental, level, decay time.
struct BellPartial {
    double ratio;
    double amplitude;
    double decay_seconds;
};

Signal struck(double fundamental, uint32_t rate, double seconds, const std::vector<BellPartial>& partials,
              uint32_t attack_frames, uint32_t fade_frames, uint32_t seed) {
    Random random(seed);
    const uint32_t length = static_cast<uint32_t>(seconds * rate);
    Signal out(length, 0.0);
    for (const BellPartial& p : partials) {
        const double w = kTau * fundamental * p.ratio / rate;
        const double phase = random.between(0, kTau);
        const double fall = std::exp(-1.0 / (p.decay_seconds * rate));
        double level = p.amplitude;
        for (uint32_t n = 0; n < length; ++n) {
            out[n] += level * std::sin(w * n + phase);
            level *= fall;
        }
    }
    for (uint32_t n = 0; n < length; ++n) {
        out[n] *= rise(n, attack_frames);
        if (n + fade_frames > length) out[n] *= static_cast<double>(length - n) / fade_frames;
    }
    return out;
}

// Two-pole resonant low-pass and high-pass sections for noise colouring.
struct Section {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

Section make_section(bool high, double hz, double q, double rate) {
    const double w = kTau * hz / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    const double a0 = 1 + alpha;
    Section s{};
    if (high) {
        s.b0 = (1 + c) / 2 / a0, s.b1 = -(1 + c) / a0, s.b2 = (1 + c) / 2 / a0;
    } else {
        s.b0 = (1 - c) / 2 / a0, s.b1 = (1 - c) / a0, s.b2 = (1 - c) / 2 / a0;
    }
    s.a1 = -2 * c / a0, s.a2 = (1 - alpha) / a0;
    return s;
}

Signal coloured_noise(uint32_t length, double low_hz, double high_hz, uint32_t rate, uint32_t seed) {
    Random random(seed);
    Section hp = make_section(true, low_hz, 0.7, rate), lp = make_section(false, high_hz, 0.7, rate);
    Signal out(length);
    for (uint32_t n = 0; n < length; ++n) out[n] = lp.run(hp.run(random.between(-1, 1)));
    return out;
}

// Band-passed noise that repeats every `length` frames: the filters run over
// the noise twice and the second pass, which continues from the state at the
// end of the first, is kept, so its end leads into its start.
Signal loop_noise(uint32_t length, double low_hz, double high_hz, uint32_t rate, uint32_t seed) {
    Random random(seed);
    Signal white(length);
    for (double& v : white) v = random.between(-1, 1);
    Section hp = make_section(true, low_hz, 0.7, rate), lp = make_section(false, high_hz, 0.7, rate);
    Signal out(length);
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t n = 0; n < length; ++n) out[n] = lp.run(hp.run(white[n]));
    }
    return out;
}

// Harmonics k = 1..count of a fundamental with `cycles_per_loop` cycles over
// the loop, each in `voices` copies detuned by whole cycles.
std::vector<LoopPartial> chorus(int count, uint64_t cycles_per_loop, int voices, double detune, double (*level)(int),
                                uint32_t seed) {
    Random random(seed);
    std::vector<LoopPartial> partials;
    for (int k = 1; k <= count; ++k) {
        const uint64_t base = cycles_per_loop * k;
        const int64_t offset = std::max<int64_t>(1, std::lround(detune * k));
        for (int v = 0; v < voices; ++v) {
            int64_t shift = v == 0 ? 0 : (v % 2 ? offset : -offset) * ((v + 1) / 2);
            partials.push_back({static_cast<uint64_t>(static_cast<int64_t>(base) + shift),
                                level(k) * (v == 0 ? 1.0 : 0.8), random.between(0, kTau)});
        }
    }
    return partials;
}

double no_transient(uint32_t) { return 0.0; }

}  // namespace

namespace {

// C-4 at 64 frames per cycle; 256 cycles per loop, about a second. The
// harmonics reach 4 kHz and more before they roll off, for air at the top.
s3m::Instrument pad(const char* name, uint16_t format, double level, uint32_t attack) {
    const uint32_t length = 64 * 256;
    auto harmonic = [](int k) { return std::pow(k, -1.0) / (1 + std::pow(k / 14.0, 4)); };
    std::vector<LoopPartial> partials = chorus(28, 256, 3, 0.7, harmonic, 0x9A11);
    Signal s = looped_sound(partials, attack, length, [&](uint32_t n) { return rise(n, attack); }, no_transient);
    return make(name, s, true, format, level, kLoopRate, attack, attack + length);
}

}  // namespace

s3m::Instrument warm_pad(uint16_t format, double level) { return pad("warm pad", format, level, 4096); }

s3m::Instrument opening_pad(uint16_t format, double level) { return pad("opening pad", format, level, 6 * kLoopRate); }

namespace {

// The round bass: C-4 at 64 frames per cycle, its cycles counted over
// kBassLoop frames; its first five harmonics, and for a brighter start the
// upper ones, which die away.
constexpr uint32_t kBassLoop = 64 * 64;

std::vector<LoopPartial> bass_body() {
    const double levels[] = {1.0, 0.45, 0.15, 0.06, 0.03};
    std::vector<LoopPartial> partials;
    for (int k = 1; k <= 5; ++k) partials.push_back({static_cast<uint64_t>(64 * k), levels[k - 1], 0.0});
    return partials;
}

std::vector<LoopPartial> bass_brightness() {
    std::vector<LoopPartial> bright;
    for (int k = 2; k <= 9; ++k) bright.push_back({static_cast<uint64_t>(64 * k), 0.35 / k, 0.0});
    return bright;
}

}  // namespace

s3m::Instrument round_bass(uint16_t format, double level) {
    const uint32_t attack = 2048, length = kBassLoop;
    const std::vector<LoopPartial> partials = bass_body(), bright = bass_brightness();
    auto transient = [&](uint32_t n) {
        double fall = 1.0 - static_cast<double>(n) / attack;
        return loop_value(bright, n, length) * fall * fall * rise(n, 48);
    };
    Signal s = looped_sound(partials, attack, length, [](uint32_t n) { return rise(n, 48); }, transient);
    return make("round bass", s, false, format, level, kLoopRate, attack, attack + length);
}

s3m::Instrument bass_pulse(uint16_t format, double level) {
    // Ten cycles of C-4, the bright start included, falling to silence at
    // the last frame.
    const uint32_t length = 64 * 10;
    const std::vector<LoopPartial> partials = bass_body(), bright = bass_brightness();
    Signal s(length);
    for (uint32_t n = 0; n < length; ++n) {
        const double fall = 1.0 - static_cast<double>(n) / length;
        s[n] = (loop_value(partials, n, kBassLoop) + loop_value(bright, n, kBassLoop) * fall) * fall * fall * rise(n, 48);
    }
    return make("bass pulse", s, false, format, level, kLoopRate);
}

s3m::Instrument soft_flute(uint16_t format, double level) {
    // C-5 at 32 frames per cycle, so C-4 plays at half the rate.
    const uint32_t attack = 1024, length = 32 * 128;
    const double levels[] = {1.0, 0.22, 0.1, 0.04};
    std::vector<LoopPartial> partials;
    for (int k = 1; k <= 4; ++k) partials.push_back({static_cast<uint64_t>(128 * k), levels[k - 1], 0.3 * k});
    const Signal breath = loop_noise(length, 1500, 7000, kLoopRate, 0xF1u);
    const Signal chiff = coloured_noise(attack, 800, 6000, kLoopRate, 0xC1u);
    auto transient = [&](uint32_t n) {
        double fall = 1.0 - static_cast<double>(n) / attack;
        return 0.25 * chiff[n] * fall * fall;
    };
    Signal s = looped_sound(partials, attack, length, [&](uint32_t n) { return rise(n, attack); }, transient);
    // The breath runs through the whole sound; it is periodic like the tone.
    for (uint32_t n = 0; n < s.size(); ++n) s[n] += 0.1 * breath[n % length] * rise(n, attack);
    return make("soft flute", s, false, format, level, kLoopRate / 2, attack, attack + length);
}

s3m::Instrument celesta(uint16_t format, double level) {
    Signal s = struck(2 * kMiddleC, kPlainRate, 2.2,
                      {{1, 1.0, 1.3}, {2, 0.25, 0.6}, {3, 0.1, 0.3}, {4, 0.05, 0.2}, {5.93, 0.05, 0.07}}, 24, 2000,
                      0xCE1u);
    return make("celesta", s, false, format, level, kPlainRate / 2);
}

s3m::Instrument harp(uint16_t format, double level) {
    std::vector<BellPartial> partials;
    for (int k = 1; k <= 14; ++k) {
        double amplitude = std::fabs(std::sin(k * 0.27 * kTau / 2)) / std::pow(k, 0.9);
        partials.push_back({k * (1 + 0.0004 * k * k), amplitude, 1.6 / std::pow(k, 0.7)});
    }
    Signal s = struck(kMiddleC, kPlainRate, 2.0, partials, 8, 2000, 0x4A2u);
    return make("harp", s, false, format, level, kPlainRate);
}

s3m::Instrument air(uint16_t format, double level) {
    const uint32_t length = kPlainRate * 7 / 2;
    Signal left = coloured_noise(length, 300, 6500, kPlainRate, 0xA1u);
    Signal right = coloured_noise(length, 300, 6500, kPlainRate, 0xA2u);
    const uint32_t swell = length * 2 / 5;
    for (uint32_t n = 0; n < length; ++n) {
        double e = n < swell ? rise(n, swell) : std::pow(std::cos(0.25 * kTau * (n - swell) / (length - swell)), 2);
        left[n] *= e;
        right[n] *= e;
    }
    double peak = 0;
    for (uint32_t n = 0; n < length; ++n) peak = std::max({peak, std::fabs(left[n]), std::fabs(right[n])});
    s3m::Instrument inst;
    inst.name = "air";
    inst.filename = "air.smp";
    inst.c2_speed = kPlainRate;
    inst.volume = 64;
    std::vector<int16_t> l = to_frames(left, level, peak), r = to_frames(right, level, peak);
    s3m::set_sample_frames(inst, l, &r, true, format);
    return inst;
}

s3m::Instrument deep_drone(uint16_t format, double level) {
    // C-2 at 250 frames per cycle of a 16350 Hz sample: C-4 plays at four
    // times that rate, which still fits in 16 bits, all that some readers of
    // the format take of the C2 speed.
    const uint32_t rate = 16350, attack = 4096, length = 250 * 64;
    auto harmonic = [](int k) { return 1.0 / k; };
    std::vector<LoopPartial> partials = chorus(64, 64, 2, 0.35, harmonic, 0xD00u);
    Signal s = looped_sound(partials, attack, length, [&](uint32_t n) { return rise(n, attack); }, no_transient);
    return make("deep drone", s, true, format, level, rate * 4, attack, attack + length);
}

s3m::Instrument sub_pulse(uint16_t format, double level) {
    const uint32_t length = kPlainRate * 9 / 10;
    Signal s(length);
    double phase = 0;
    for (uint32_t n = 0; n < length; ++n) {
        double t = static_cast<double>(n) / kPlainRate;
        phase += kTau * (50 + 45 * std::exp(-t / 0.04)) / kPlainRate;
        s[n] = std::sin(phase) * std::exp(-t / 0.3) * rise(n, 60);
        if (n + 1500 > length) s[n] *= (length - n) / 1500.0;
    }
    return make("sub pulse", s, false, format, level, kPlainRate);
}

s3m::Instrument gong(uint16_t format, uint32_t frames, double level) {
    Random random(0x60Au);
    Signal s(frames, 0.0);
    for (int i = 0; i < 48; ++i) {
        const double hz = 180 * std::pow(6000.0 / 180, random.uniform());
        const double w = kTau * hz / kPlainRate, phase = random.between(0, kTau);
        const double decay = random.between(0.5, 1.0) * (2.4 - std::log10(hz) * 0.45);
        const double fall = std::exp(-1.0 / (decay * kPlainRate));
        double strength = std::pow(hz / 180, -0.5) * random.between(0.5, 1.0);
        for (uint32_t n = 0; n < frames; ++n) {
            s[n] += strength * std::sin(w * n + phase);
            strength *= fall;
        }
    }
    Signal wash = coloured_noise(frames, 2000, 9000, kPlainRate, 0x60Bu);
    const double fall = std::exp(-1.0 / (0.45 * kPlainRate));
    double wash_level = 0.8;
    for (uint32_t n = 0; n < frames; ++n) {
        s[n] = (s[n] + wash_level * wash[n]) * rise(n, 110);
        wash_level *= fall;
        if (n + 3000 > frames) s[n] *= (frames - n) / 3000.0;
    }
    return make("gong", s, true, format, level, kPlainRate);
}

s3m::Instrument choir(uint16_t format, double level) {
    // C-3 at 128 frames per cycle: C-4 plays at twice the rate.
    const uint32_t attack = 3072, length = 128 * 64;
    auto harmonic = [](int k) {
        const double hz = k * kMiddleC / 2;
        const double formants[3][3] = {{400, 90, 1.0}, {800, 110, 0.55}, {2600, 180, 0.1}};
        double shape = 0.02;
        for (const auto& f : formants) shape += f[2] / (1 + std::pow((hz - f[0]) / f[1], 2));
        return shape / k;
    };
    std::vector<LoopPartial> partials = chorus(30, 64, 3, 0.5, harmonic, 0xC40u);
    Signal s = looped_sound(partials, attack, length, [&](uint32_t n) { return rise(n, attack); }, no_transient);
    return make("choir", s, false, format, level, kLoopRate * 2, attack, attack + length);
}

s3m::Instrument glass(uint16_t format, double level) {
    Signal s = struck(2 * kMiddleC, kPlainRate, 3.0,
                      {{1, 1.0, 2.0}, {2.32, 0.5, 1.1}, {4.25, 0.3, 0.6}, {6.63, 0.16, 0.35}, {9.38, 0.08, 0.2}}, 30,
                      3000, 0x61Au);
    return make("glass", s, false, format, level, kPlainRate / 2);
}

s3m::Instrument wind(uint16_t format, double level) {
    const uint32_t length = 32768, attack = kPlainRate;
    const Signal noise = loop_noise(length, 80, 6000, kPlainRate, 0x3D1u);
    std::vector<LoopPartial> gust = {{1, 0.3, 0.0}, {3, 0.12, 1.0}};
    Signal s(attack + length);
    for (uint32_t n = 0; n < s.size(); ++n) {
        const uint32_t k = (n + length - attack % length) % length;  // the loop's own frame
        s[n] = noise[k] * (0.7 + loop_value(gust, k, length)) * rise(n, attack);
    }
    return make("wind", s, false, format, level, kPlainRate, attack, attack + length);
}

}  // namespace instruments
