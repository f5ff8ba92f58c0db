// The looped effects. Everything in them repeats exactly over the file's
// length: tones make whole numbers of periods, noise is filtered as if it
// repeated, envelopes are periodic. The last sample therefore leads into the
// first like any two neighbours, and the loop has no seam.
#include <cmath>
#include <initializer_list>
#include <vector>

#include "synth_effects.h"

namespace {

Effect loop_effect(const char* name, uint32_t rate, uint16_t bits, uint32_t length) {
    Effect e;
    e.name = name;
    e.looped = true;
    e.layout.rate = rate;
    e.layout.bits = bits;
    e.left.assign(length, 0.0);
    return e;
}

double rms_of(const Signal& s) {
    double sum = 0;
    for (double v : s) sum += v * v;
    return s.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(s.size()));
}

void scale_to_rms(double rms, Signal& s) {
    const double current = rms_of(s);
    if (current <= 0) return;
    for (double& v : s) v *= rms / current;
}

// Periodic noise through a chain of filters, at unit RMS.
Signal shaped_noise(uint32_t length, Noise& noise, std::initializer_list<Biquad> chain) {
    Signal s = white_noise(length, noise);
    for (const Biquad& f : chain) filter_periodic(s, f);
    scale_to_rms(1.0, s);
    return s;
}

struct Formant {
    double centre, bandwidth;
};

// The magnitude of a cascade of vocal-tract resonances at `hz`: 1 at 0 Hz,
// a peak of about centre / bandwidth at each formant, with the lips'
// radiation lifting everything above 1 kHz by 6 dB per octave.
double vocal_tract_gain(const Formant* formants, int count, double hz) {
    double gain = std::sqrt(1.0 + (hz / 1000.0) * (hz / 1000.0));
    for (int i = 0; i < count; ++i) {
        const double c2 = formants[i].centre * formants[i].centre;
        const double d = c2 - hz * hz;
        gain *= c2 / std::sqrt(d * d + formants[i].bandwidth * formants[i].bandwidth * hz * hz);
    }
    return gain;
}

// One singing voice on an open "a": a fundamental of `cycles` periods per
// loop with a vibrato of `vibrato_cycles` per loop and `depth_hz`, its
// harmonics weighted by the source's slope and the formants. Band-limited by
// construction: no harmonic above `top_hz`.
struct SungVoice {
    uint64_t cycles;
    uint64_t vibrato_cycles;
    double depth_hz;
    double vibrato_phase;
    double formant_scale;
};

Signal sing(const SungVoice& v, uint32_t length, uint32_t rate, double top_hz, Signal* glottal_phase = nullptr) {
    static const Formant vowel_a[] = {{800, 90}, {1200, 100}, {2600, 140}, {3400, 200}};
    Formant formants[4];
    for (int i = 0; i < 4; ++i) formants[i] = {vowel_a[i].centre * v.formant_scale, vowel_a[i].bandwidth};
    const double f0 = static_cast<double>(v.cycles) * rate / length;
    const double vibrato_hz = static_cast<double>(v.vibrato_cycles) * rate / length;
    const int harmonics = static_cast<int>(top_hz / (f0 + v.depth_hz));
    // A raised voice: the source falls by only about 4 dB per octave.
    std::vector<double> source_slope(harmonics + 1);
    for (int h = 1; h <= harmonics; ++h) source_slope[h] = std::pow(h, -0.65);
    Signal out(length, 0.0);
    if (glottal_phase) glottal_phase->assign(length, 0.0);
    for (uint32_t n = 0; n < length; ++n) {
        const double wobble = loop_phase(n, v.vibrato_cycles, length) + v.vibrato_phase;
        // Phase of the fundamental: the carrier's whole periods plus the
        // vibrato's integral, which returns to its start every loop.
        const double theta = loop_phase(n, v.cycles, length) -
                             v.depth_hz / vibrato_hz * (std::cos(wobble) - std::cos(v.vibrato_phase));
        const double f = f0 + v.depth_hz * std::sin(wobble);
        double s = 0;
        for (int h = 1; h <= harmonics; ++h) {
            s += vocal_tract_gain(formants, 4, h * f) * source_slope[h] * std::sin(h * theta);
        }
        out[n] = s;
        if (glottal_phase) (*glottal_phase)[n] = theta;
    }
    return out;
}

}  // namespace

Effect make_souffle() {
    // Breathing: a stronger, darker exhalation and a lighter, brighter
    // inhalation in each loop, over a constant breath so it never stops.
    Effect e = loop_effect("souffle", 11025, 8, 22050);
    const uint32_t rate = e.layout.rate, n = static_cast<uint32_t>(e.left.size());
    Noise noise(0xC0DE0011u);
    Signal out_breath = shaped_noise(n, noise, {highpass(280, 0.7, rate), lowpass(1500, 0.7, rate),
                                                lowpass(1500, 0.7, rate)});
    Signal mouth = shaped_noise(n, noise, {bandpass(650, 1.2, rate)});
    mix_into(out_breath, mouth, 0.6);
    Signal in_breath = shaped_noise(n, noise, {highpass(500, 0.7, rate), lowpass(2600, 0.7, rate),
                                               lowpass(2600, 0.7, rate)});
    Signal hiss = shaped_noise(n, noise, {bandpass(1700, 2.0, rate)});
    mix_into(in_breath, hiss, 0.5);
    for (uint32_t i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) / n;
        const double exhale = 0.4 + 0.6 * bump(u, 0.02, 0.62);
        const double inhale = 0.1 + 0.45 * bump(u, 0.58, 0.98);
        e.left[i] = exhale * out_breath[i] + inhale * in_breath[i];
    }
    remove_mean(e.left);
    scale_to_peak(0.5, e.left);
    return e;
}

Effect make_drone() {
    // An open fifth on 110 Hz: warm harmonics, each doubled by a copy a
    // fraction of a hertz away so the drone slowly shimmers, a gentle swell
    // once per loop and a breath of noise around the octave.
    Effect e = loop_effect("drone", 22050, 16, 44100);
    const uint32_t rate = e.layout.rate, n = static_cast<uint32_t>(e.left.size());
    Noise noise(0xC0DE0012u);
    struct Family {
        uint64_t cycles;  // of the fundamental per loop
        int harmonics;
        double level, slope;
    };
    static const Family families[] = {{220, 12, 1.0, 1.1}, {330, 6, 0.25, 1.3}};
    for (const Family& fam : families) {
        for (int h = 1; h <= fam.harmonics; ++h) {
            const double hz = static_cast<double>(fam.cycles * h) * rate / n;
            const double warmth = 1.0 / (1.0 + (hz / 900.0) * (hz / 900.0));
            const double amplitude = fam.level * warmth / std::pow(h, fam.slope);
            const uint64_t cycles = fam.cycles * static_cast<uint64_t>(h);
            const uint64_t detune = static_cast<uint64_t>(h % 3 + 1);
            const double p1 = noise.between(0.0, kTwoPi), p2 = noise.between(0.0, kTwoPi);
            for (uint32_t i = 0; i < n; ++i) {
                e.left[i] += amplitude * (loop_sine(i, cycles, n, p1) + 0.6 * loop_sine(i, cycles + detune, n, p2));
            }
        }
    }
    scale_to_rms(1.0, e.left);
    Signal breath = shaped_noise(n, noise, {bandpass(220, 3.0, rate)});
    mix_into(e.left, breath, 0.08);
    const double swell_phase = 1.3;
    for (uint32_t i = 0; i < n; ++i) e.left[i] *= 1.0 + 0.12 * loop_sine(i, 1, n, swell_phase);
    remove_mean(e.left);
    scale_to_peak(0.45, e.left);
    return e;
}

Effect make_cri() {
    // A held, wavering cry: one voice on 300 Hz with a 5 Hz vibrato and a
    // second a half hertz above with its vibrato out of step, breath noise
    // pulsing with the first voice's vocal folds. Left favours the first
    // voice, right the second; the two are never in opposition, so the
    // channels' average keeps the whole sound.
    Effect e = loop_effect("cri", 22050, 16, 44100);
    const uint32_t rate = e.layout.rate, n = static_cast<uint32_t>(e.left.size());
    const double top_hz = 8000;
    Signal theta;
    Signal first = sing({600, 10, 4.0, 0.0, 1.0}, n, rate, top_hz, &theta);
    Signal second = sing({601, 10, 4.5, 1.9, 0.97}, n, rate, top_hz);
    scale_to_rms(1.0, first);
    scale_to_rms(1.0, second);
    Noise noise(0xC0DE0013u);
    Signal breath = shaped_noise(n, noise, {bandpass(800, 4.0, rate)});
    Signal breath_high = shaped_noise(n, noise, {bandpass(1200, 4.0, rate)});
    mix_into(breath, breath_high, 0.8);
    for (uint32_t i = 0; i < n; ++i) {
        const double open = 0.5 + 0.5 * std::cos(theta[i]);
        first[i] += 0.12 * open * open * breath[i];
    }
    e.right.assign(n, 0.0);
    for (uint32_t i = 0; i < n; ++i) {
        const double swell = 1.0 + 0.08 * loop_sine(i, 1, n);
        e.left[i] = swell * (0.8 * first[i] + 0.2 * second[i]);
        e.right[i] = swell * (0.45 * first[i] + 0.55 * second[i]);
    }
    remove_mean(e.left);
    remove_mean(e.right);
    scale_to_peak(0.45, e.left, &e.right);
    return e;
}

Effect make_infra() {
    // A deep rumble: noise between 25 and 70 Hz, a darker growl around 140 Hz
    // and three low tones, rolling in strength, slightly saturated. Nothing
    // below 25 Hz, which would only cost headroom.
    Effect e = loop_effect("infra", 11025, 16, 22050);
    const uint32_t rate = e.layout.rate, n = static_cast<uint32_t>(e.left.size());
    Noise noise(0xC0DE0014u);
    Signal rumble = shaped_noise(n, noise, {highpass(25, 0.7, rate), lowpass(70, 0.9, rate), lowpass(70, 0.9, rate)});
    Signal growl = shaped_noise(n, noise, {bandpass(140, 1.2, rate)});
    mix_into(rumble, growl, 0.5);
    struct Tone {
        uint64_t cycles;  // per loop: 0.5 Hz units
        double level;
    };
    static const Tone tones[] = {{63, 0.5}, {80, 0.35}, {101, 0.2}};
    for (const Tone& tone : tones) {
        const double phase = noise.between(0.0, kTwoPi);
        for (uint32_t i = 0; i < n; ++i) rumble[i] += tone.level * loop_sine(i, tone.cycles, n, phase);
    }
    const double roll1 = noise.between(0.0, kTwoPi), roll3 = noise.between(0.0, kTwoPi);
    for (uint32_t i = 0; i < n; ++i) {
        const double roll = 0.75 + 0.25 * (0.6 * loop_sine(i, 1, n, roll1) + 0.4 * loop_sine(i, 3, n, roll3));
        e.left[i] = roll * rumble[i];
    }
    scale_to_peak(1.0, e.left);
    for (double& v : e.left) v = std::tanh(1.3 * v);
    filter_periodic(e.left, highpass(25, 0.7, rate));
    scale_to_peak(0.5, e.left);
    return e;
}
