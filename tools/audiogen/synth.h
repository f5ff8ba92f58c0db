// Building blocks for the synthesised sound effects: a seeded noise source,
// second-order filters, exact loop-periodic oscillators and envelopes.
// Signals are double samples in -1..1 at the sound's own rate.
#pragma once

#include <cstdint>
#include <vector>

using Signal = std::vector<double>;

constexpr double kTwoPi = 6.283185307179586476925;

// A fixed-seed generator (xorshift32): the same seed gives the same sounds
// on every machine and every build.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    uint32_t next_word();
    // Uniform in [-1, 1).
    double next();
    // Uniform in [low, high).
    double between(double low, double high);

private:
    uint32_t state_;
};

// Direct-form-I biquad with the usual cookbook designs.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x);
    void clear() { x1 = x2 = y1 = y2 = 0; }
};
Biquad lowpass(double cutoff_hz, double q, double rate);
Biquad highpass(double cutoff_hz, double q, double rate);
// Band-pass with a gain of 1 at the centre.
Biquad bandpass(double centre_hz, double q, double rate);

// Filters the signal in place, from rest.
void filter(Signal& signal, Biquad f);
// Filters the signal as if it repeated forever: the filter first runs over
// the signal to settle, so the output continues from its last sample into
// its first exactly as it does between any two neighbours. The filter's
// ringing must die out well within the signal's length.
void filter_periodic(Signal& signal, Biquad f);

// sin of a tone that makes exactly `cycles` whole periods over `length`
// samples, at sample n, plus a phase in radians. The phase is reduced in
// integers, so the tone joins its start seamlessly at any length.
double loop_sine(uint64_t n, uint64_t cycles, uint64_t length, double phase = 0.0);
// The same tone's phase in radians, in [0, 2 pi).
double loop_phase(uint64_t n, uint64_t cycles, uint64_t length);

// White noise of `length` samples in [-1, 1).
Signal white_noise(uint32_t length, Noise& noise);

// Raised-cosine rise over the first `in` samples and fall over the last `out`.
void fade_edges(Signal& signal, uint32_t in, uint32_t out);
// Smooth bump on [start, end) with its top at the middle, 0 outside:
// sin^2 of the position across the interval.
double bump(double x, double start, double end);

// Largest absolute sample over one or two channels.
double peak_of(const Signal& a, const Signal* b = nullptr);
// Scales one or two channels together so that their peak is `peak`.
void scale_to_peak(double peak, Signal& a, Signal* b = nullptr);
// Adds `source` times `gain` into `target` from sample `offset` on
// (clipped to the target's length).
void mix_into(Signal& target, const Signal& source, double gain, uint32_t offset = 0);
// Removes the mean, so that a looped sound carries no DC offset.
void remove_mean(Signal& signal);

uint32_t samples_of_seconds(double seconds, uint32_t rate);

// Equal-tempered frequency of a named note on A4 = 440 Hz: "A4", "F#3"
// (sharps only, octaves from C).
double note_hz(const char* name);
// The frequency a sound must hold so that, played by the mixer at `pitch`
// (256 = its own rate), it is heard on the named note.
double sounding_at(const char* name, int pitch);
