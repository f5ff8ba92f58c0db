/*
 * Generates noise and exact loop tones, and filters, fades, scales and mixes them as plain vectors
 * of doubles. The design functions return coefficients with an empty history; the two filter
 * functions take such a Biquad by value and clear it, so one design can serve several signals. The
 * shaping helpers work in place, so their order matters: a gain applied after scale_to_peak moves
 * the peak again.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Zero would map to itself forever, which is why the constructor replaces a zero seed.
uint32_t Noise::next_word() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

// The word is never 0, so the quotient lies above 0 and below 2.
double Noise::next() { return static_cast<double>(next_word()) / 2147483648.0 - 1.0; }

double Noise::between(double low, double high) { return low + (high - low) * (next() + 1.0) * 0.5; }

double Biquad::run(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

namespace {

struct Angle {
    double cosine;
    double alpha;
};

Angle angle_of(double hz, double q, double rate) {
    const double w = kTwoPi * hz / rate;
    return {std::cos(w), std::sin(w) / (2.0 * q)};
}

Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    Biquad f;
    f.b0 = b0 / a0;
    f.b1 = b1 / a0;
    f.b2 = b2 / a0;
    f.a1 = a1 / a0;
    f.a2 = a2 / a0;
    return f;
}

}  // namespace

Biquad lowpass(double cutoff_hz, double q, double rate) {
    const Angle a = angle_of(cutoff_hz, q, rate);
    // The three taps sum to 2k, as do the denominator's coefficients, so a constant signal passes
    // at gain 1.
    const double k = 1.0 - a.cosine;
    return normalised(k / 2, k, k / 2, 1 + a.alpha, -2 * a.cosine, 1 - a.alpha);
}

Biquad highpass(double cutoff_hz, double q, double rate) {
    const Angle a = angle_of(cutoff_hz, q, rate);
    const double k = 1.0 + a.cosine;
    return normalised(k / 2, -k, k / 2, 1 + a.alpha, -2 * a.cosine, 1 - a.alpha);
}

Biquad bandpass(double centre_hz, double q, double rate) {
    const Angle a = angle_of(centre_hz, q, rate);
    return normalised(a.alpha, 0, -a.alpha, 1 + a.alpha, -2 * a.cosine, 1 - a.alpha);
}

void filter(Signal& signal, Biquad f) {
    f.clear();
    for (double& s : signal) s = f.run(s);
}

void filter_periodic(Signal& signal, Biquad f) {
    f.clear();
    // Two settling passes: the state at the end then equals the steady state
    // of the endlessly repeated input, to far below one quantisation step.
    for (int pass = 0; pass < 2; ++pass) {
        for (double s : signal) f.run(s);
    }
    for (double& s : signal) s = f.run(s);
}

// With 3 cycles over 100 samples, n = 50 gives 150 % 100 = 50, half a turn, and n = 100 gives 0
// again. The length must not be 0, and cycles * n must fit 64 bits.
double loop_phase(uint64_t n, uint64_t cycles, uint64_t length) {
    return kTwoPi * static_cast<double>((cycles * n) % length) / static_cast<double>(length);
}

double loop_sine(uint64_t n, uint64_t cycles, uint64_t length, double phase) {
    return std::sin(loop_phase(n, cycles, length) + phase);
}

Signal white_noise(uint32_t length, Noise& noise) {
    Signal s(length);
    for (double& v : s) v = noise.next();
    return s;
}

// An `in` of 4 gives the gains 0, 0.15, 0.5 and 0.85. Where the two fades overlap, both gains
// apply.
void fade_edges(Signal& signal, uint32_t in, uint32_t out) {
    const size_t n = signal.size();
    in = static_cast<uint32_t>(std::min<size_t>(in, n));
    out = static_cast<uint32_t>(std::min<size_t>(out, n));
    for (uint32_t i = 0; i < in; ++i) {
        signal[i] *= 0.5 - 0.5 * std::cos(kTwoPi * 0.5 * i / in);
    }
    for (uint32_t i = 0; i < out; ++i) {
        // The last sample lands exactly on 0.
        signal[n - 1 - i] *= 0.5 - 0.5 * std::cos(kTwoPi * 0.5 * i / out);
    }
}

double bump(double x, double start, double end) {
    // Also catches an empty interval, so the division below never sees end equal to start.
    if (x <= start || x >= end) return 0.0;
    const double s = std::sin(kTwoPi * 0.5 * (x - start) / (end - start));
    return s * s;
}

double peak_of(const Signal& a, const Signal* b) {
    double peak = 0;
    for (double v : a) peak = std::max(peak, std::fabs(v));
    if (b) peak = std::max(peak, peak_of(*b));
    return peak;
}

void scale_to_peak(double peak, Signal& a, Signal* b) {
    const double current = peak_of(a, b);
    if (current <= 0) return;
    const double k = peak / current;
    for (double& v : a) v *= k;
    if (b) {
        for (double& v : *b) v *= k;
    }
}

void mix_into(Signal& target, const Signal& source, double gain, uint32_t offset) {
    for (size_t i = 0; i < source.size() && offset + i < target.size(); ++i) {
        target[offset + i] += gain * source[i];
    }
}

void remove_mean(Signal& signal) {
    if (signal.empty()) return;
    double sum = 0;
    for (double v : signal) sum += v;
    const double mean = sum / static_cast<double>(signal.size());
    for (double& v : signal) v -= mean;
}

uint32_t samples_of_seconds(double seconds, uint32_t rate) {
    return static_cast<uint32_t>(seconds * rate + 0.5);
}

double note_hz(const char* name) {
    static const char* const kLetters = "C D EF G A B";
    // A letter's position in the string is its semitone, with the blanks standing for the sharps:
    // F# is 5 + 1 = 6. The name must begin with one of these letters.
    const int semitone = static_cast<int>(std::strchr(kLetters, name[0]) - kLetters) + (name[1] == '#' ? 1 : 0);
    const int octave = name[name[1] == '#' ? 2 : 1] - '0';
    // Counts semitones from A4, which is number 69: A4 gives 12 * 5 + 9 - 69 = 0, hence 440 Hz.
    return 440.0 * std::pow(2.0, (12 * (octave + 1) + semitone - 69) / 12.0);
}

double sounding_at(const char* name, int pitch) { return note_hz(name) * 256.0 / pitch; }
