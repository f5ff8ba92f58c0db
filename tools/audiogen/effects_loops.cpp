// The looped effects. Everything in them repeats exactly over the file's
// length: tones make whole numbers of periods, noise is filtered as if it
// repeated, envelopes are periodic. The last sample therefore leads into the
// first like any two neighbours, and the loop has no seam.
#include <algorithm>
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

// A periodic function of the loop: the sum of `count` sines of the given
// whole numbers of cycles per loop, amplitudes and phases.
struct LoopWave {
    uint64_t cycles;
    double amplitude;
    double phase;
};

double loop_wave(uint32_t n, uint32_t length, const LoopWave* waves, int count) {
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += waves[i].amplitude * loop_sine(n, waves[i].cycles, length, waves[i].phase);
    return sum;
}

// One singing voice on an open "a": a fundamental of `cycles` periods per
// loop whose frequency strays by `deviation_hz` (a periodic signal of mean
// zero: vibrato and drift), its harmonics weighted by the source's slope and
// the formants. Since the deviation sums to zero over the loop, the phase
// makes whole periods and the voice joins its start. Band-limited by
// construction: no harmonic above `top_hz`.
Signal sing(uint64_t cycles, const Signal& deviation_hz, double formant_scale, uint32_t rate, double top_hz,
            Signal* glottal_phase = nullptr) {
    static const Formant vowel_a[] = {{800, 90}, {1200, 100}, {2600, 140}, {3400, 200}};
    Formant formants[4];
    for (int i = 0; i < 4; ++i) formants[i] = {vowel_a[i].centre * formant_scale, vowel_a[i].bandwidth};
    const uint32_t length = static_cast<uint32_t>(deviation_hz.size());
    const double f0 = static_cast<double>(cycles) * rate / length;
    double widest = 0;
    for (double d : deviation_hz) widest = std::max(widest, d);
    const int harmonics = static_cast<int>(top_hz / (f0 + widest));
    // A raised voice: the source falls by only about 4 dB per octave.
    std::vector<double> source_slope(harmonics + 1);
    for (int h = 1; h <= harmonics; ++h) source_slope[h] = std::pow(h, -0.65);
    Signal out(length, 0.0);
    if (glottal_phase) glottal_phase->assign(length, 0.0);
    double strayed = 0;  // integral of the deviation, in radians
    for (uint32_t n = 0; n < length; ++n) {
        const double theta = loop_phase(n, cycles, length) + strayed;
        const double f = f0 + deviation_hz[n];
        double sum = 0;
        for (int h = 1; h <= harmonics; ++h) {
            sum += vocal_tract_gain(formants, 4, h * f) * source_slope[h] * std::sin(h * theta);
        }
        out[n] = sum;
        if (glottal_phase) (*glottal_phase)[n] = theta;
        strayed += kTwoPi * deviation_hz[n] / rate;
    }
    return out;
}

// A vibrato of about `rate_cycles` per loop whose speed and depth waver, over
// a slow drift of the pitch; mean zero.
Signal wavering_pitch(uint32_t length, uint64_t rate_cycles, double depth_hz, double drift_hz, Noise& noise) {
    const LoopWave speed[] = {{2, 0.9, noise.between(0, kTwoPi)}, {3, 0.5, noise.between(0, kTwoPi)}};
    const LoopWave depth[] = {{1, 0.35, noise.between(0, kTwoPi)}, {3, 0.2, noise.between(0, kTwoPi)}};
    const LoopWave drift[] = {{1, 0.6, noise.between(0, kTwoPi)},
                              {2, 0.3, noise.between(0, kTwoPi)},
                              {5, 0.15, noise.between(0, kTwoPi)}};
    Signal d(length);
    for (uint32_t n = 0; n < length; ++n) {
        const double wobble = loop_phase(n, rate_cycles, length) + loop_wave(n, length, speed, 2);
        d[n] = depth_hz * (1.0 + loop_wave(n, length, depth, 2)) * std::sin(wobble) +
               drift_hz * loop_wave(n, length, drift, 3);
    }
    remove_mean(d);
    return d;
}

}  // namespace

// One breath of the loop, in fractions of it: the exhalation swells over
// [out_start, out_end), the inhalation over [in_start, in_end); `mouth`
// weighs the open-mouthed resonance of the exhalation.
struct Breath {
    double out_start, out_end, in_start, in_end;
    double out_level, in_level, mouth;
};

Effect make_souffle() {
    // Breathing: five breaths of different lengths, depths and colours in
    // each loop (a deep one, a short shallow one, a long sigh through the
    // open mouth, a middling one, a quick one), each a darker exhalation and
    // a lighter, brighter inhalation, over a constant breath so that it never
    // stops. The loop is long enough that the seam scene, which plays it at
    // pitch 420 under the cry, brings it back only every 4.75 s, and its
    // swells are kept moderate there, so that neither loop rules the level
    // contour of the pair and its return is not heard.
    Effect e = loop_effect("souffle", 11025, 8, 85995);  // 7.8 s
    const uint32_t rate = e.layout.rate, n = static_cast<uint32_t>(e.left.size());
    Noise noise(0xC0DE0011u);
    Signal out_breath = shaped_noise(n, noise, {highpass(280, 0.7, rate), lowpass(1500, 0.7, rate),
                                                lowpass(1500, 0.7, rate)});
    Signal mouth = shaped_noise(n, noise, {bandpass(650, 1.2, rate)});
    Signal in_breath = shaped_noise(n, noise, {highpass(500, 0.7, rate), lowpass(2600, 0.7, rate),
                                               lowpass(2600, 0.7, rate)});
    Signal hiss = shaped_noise(n, noise, {bandpass(1700, 2.0, rate)});
    mix_into(in_breath, hiss, 0.5);
    static const Breath breaths[] = {
        {0.00, 0.17, 0.155, 0.24, 1.00, 0.50, 0.5}, {0.24, 0.33, 0.32, 0.39, 0.55, 0.45, 0.2},
        {0.39, 0.60, 0.58, 0.67, 0.85, 0.35, 1.2}, {0.67, 0.80, 0.79, 0.87, 0.70, 0.55, 0.4},
        {0.87, 0.95, 0.94, 1.00, 0.50, 0.60, 0.2},
    };
    for (uint32_t i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) / n;
        double exhale = 0.45, open = 0, inhale = 0.08;
        for (const Breath& b : breaths) {
            const double out = b.out_level * bump(u, b.out_start, b.out_end);
            exhale += 0.5 * out;
            open += 0.5 * out * b.mouth;
            inhale += 0.45 * b.in_level * bump(u, b.in_start, b.in_end);
        }
        e.left[i] = exhale * out_breath[i] + open * mouth[i] + inhale * in_breath[i];
    }
    remove_mean(e.left);
    scale_to_rms(0.077, e.left);
    return e;
}

Effect make_drone() {
    // A low drone for the word tunnel, which starts it at pitch 200 and
    // glides it down to 140: at 200 it sounds on C#3, where the glide comes
    // to rest on G2, a tritone and 17 cents lower, the error shared between
    // the two ends. Warm harmonics of that one note, with a soft octave
    // below, each doubled by a copy a fraction of a hertz away so the drone
    // slowly shimmers; a gentle swell once per loop and a breath of noise
    // around the octave.
    // The loop, about two seconds, holds a whole number of cycles of the
    // octave below at the frequency between the two ends.
    constexpr uint32_t rate = 22050;
    constexpr uint64_t sub = 178;  // cycles per loop
    const double between = std::sqrt(sounding_at("C#3", 200) * sounding_at("G2", 140));
    Effect e = loop_effect("drone", rate, 16, static_cast<uint32_t>(std::lround(2.0 * sub * rate / between)));
    const uint32_t n = static_cast<uint32_t>(e.left.size());
    const double seconds = static_cast<double>(n) / rate;
    Noise noise(0xC0DE0012u);
    struct Partial {
        uint64_t cycles;
        double amplitude;
    };
    std::vector<Partial> partials = {{sub, 0.45}};
    for (int h = 1; h <= 12; ++h) {
        const uint64_t cycles = 2 * sub * static_cast<uint64_t>(h);
        const double hz = static_cast<double>(cycles) / seconds;
        const double warmth = 1.0 / (1.0 + (hz / 900.0) * (hz / 900.0));
        partials.push_back({cycles, warmth / std::pow(h, 1.1)});
    }
    for (const Partial& p : partials) {
        const uint64_t detune = p.cycles % 3 + 1;
        const double p1 = noise.between(0.0, kTwoPi), p2 = noise.between(0.0, kTwoPi);
        for (uint32_t i = 0; i < n; ++i) {
            e.left[i] += p.amplitude * (loop_sine(i, p.cycles, n, p1) + 0.6 * loop_sine(i, p.cycles + detune, n, p2));
        }
    }
    scale_to_rms(1.0, e.left);
    Signal breath = shaped_noise(n, noise, {bandpass(4.0 * sub / seconds, 3.0, rate)});
    mix_into(e.left, breath, 0.08);
    const double swell_phase = 1.3;
    for (uint32_t i = 0; i < n; ++i) e.left[i] *= 1.0 + 0.12 * loop_sine(i, 1, n, swell_phase);
    remove_mean(e.left);
    scale_to_peak(0.45, e.left);
    return e;
}

Effect make_cri() {
    // A held, wavering cry: one voice on G4 where the seam scene's glide
    // leaves it (pitch 330) and a second a little above, each with a vibrato
    // of about 5 Hz whose speed and depth waver, over a slow drift of the
    // pitch and swells of uneven height, so that no second of the loop
    // sounds like the one before it; breath noise pulses with the first
    // voice's vocal folds. The loop comes back every 6.1 s there, out of step
    // with the breath's 4.75 s. Left favours the first voice, right the
    // second; the two are never in opposition, so the channels' average keeps
    // the whole sound.
    Effect e = loop_effect("cri", 22050, 16, 174195);  // 7.9 s
    const uint32_t rate = e.layout.rate, n = static_cast<uint32_t>(e.left.size());
    const double seconds = static_cast<double>(n) / rate;
    const uint64_t cycles = static_cast<uint64_t>(std::lround(sounding_at("G4", 330) * seconds));
    const double top_hz = 8000;
    Noise noise(0xC0DE0013u);
    Signal theta;
    Signal first = sing(cycles, wavering_pitch(n, 40, 4.0, 5.0, noise), 1.0, rate, top_hz, &theta);
    Signal second = sing(cycles + 2, wavering_pitch(n, 42, 4.5, 4.0, noise), 0.97, rate, top_hz);
    scale_to_rms(1.0, first);
    scale_to_rms(1.0, second);
    Signal breath = shaped_noise(n, noise, {bandpass(800, 4.0, rate)});
    Signal breath_high = shaped_noise(n, noise, {bandpass(1200, 4.0, rate)});
    mix_into(breath, breath_high, 0.8);
    for (uint32_t i = 0; i < n; ++i) {
        const double open = 0.5 + 0.5 * std::cos(theta[i]);
        first[i] += 0.12 * open * open * breath[i];
    }
    const LoopWave swells[] = {{1, 0.26, noise.between(0, kTwoPi)},
                               {2, 0.22, noise.between(0, kTwoPi)},
                               {3, 0.15, noise.between(0, kTwoPi)},
                               {5, 0.11, noise.between(0, kTwoPi)},
                               {7, 0.09, noise.between(0, kTwoPi)}};
    const LoopWave balance[] = {{2, 0.15, noise.between(0, kTwoPi)}};
    e.right.assign(n, 0.0);
    for (uint32_t i = 0; i < n; ++i) {
        const double swell = 1.0 + loop_wave(i, n, swells, 5);
        const double lean = loop_wave(i, n, balance, 1);  // the second voice comes and goes
        e.left[i] = swell * ((0.8 - lean) * first[i] + (0.2 + lean) * second[i]);
        e.right[i] = swell * ((0.45 - lean) * first[i] + (0.55 + lean) * second[i]);
    }
    remove_mean(e.left);
    remove_mean(e.right);
    Signal heard(n);
    for (uint32_t i = 0; i < n; ++i) heard[i] = 0.5 * (e.left[i] + e.right[i]);
    const double k = 0.107 / rms_of(heard);
    for (uint32_t i = 0; i < n; ++i) e.left[i] *= k, e.right[i] *= k;
    return e;
}

Effect make_infra() {
    // A deep rumble opened by an impact: the loop starts with a blow (a
    // thump falling from 120 to 45 Hz with a growl of harmonics and a crack
    // of noise) that dies into noise between 25 and 70 Hz, a darker growl
    // around 140 Hz and three low tones on D and A, rolling in strength,
    // slightly saturated. The blow is over long before the loop ends, so the
    // rumble joins its start unchanged; and the loop outlasts the letter
    // burst's seven seconds of fading rumble, so the blow is heard once.
    // Nothing below 25 Hz, which would only cost headroom.
    Effect e = loop_effect("infra", 11025, 16, 83790);  // 7.6 s
    const uint32_t rate = e.layout.rate, n = static_cast<uint32_t>(e.left.size());
    const double seconds = static_cast<double>(n) / rate;
    Noise noise(0xC0DE0014u);
    Signal rumble = shaped_noise(n, noise, {highpass(25, 0.7, rate), lowpass(70, 0.9, rate), lowpass(70, 0.9, rate)});
    Signal growl = shaped_noise(n, noise, {bandpass(140, 1.2, rate)});
    mix_into(rumble, growl, 0.7);
    struct Tone {
        const char* note;
        double level;
    };
    const Tone tones[] = {{"D1", 0.5}, {"A1", 0.35}, {"D2", 0.2}};
    for (const Tone& tone : tones) {
        const uint64_t cycles = static_cast<uint64_t>(std::lround(note_hz(tone.note) * seconds));
        const double phase = noise.between(0.0, kTwoPi);
        for (uint32_t i = 0; i < n; ++i) rumble[i] += tone.level * loop_sine(i, cycles, n, phase);
    }
    const double roll1 = noise.between(0.0, kTwoPi), roll3 = noise.between(0.0, kTwoPi);
    for (uint32_t i = 0; i < n; ++i) {
        const double roll = 0.75 + 0.25 * (0.6 * loop_sine(i, 2, n, roll1) + 0.4 * loop_sine(i, 7, n, roll3));
        e.left[i] = roll * rumble[i];
    }
    scale_to_peak(0.7, e.left);
    Signal blow(n, 0.0);
    double phase = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double f = 45 + 75 * std::exp(-t / 0.06);
        const double env = (1.0 - std::exp(-t / 0.003)) * std::exp(-t / 0.35);
        blow[i] = env * (std::sin(phase) + 0.5 * std::sin(2 * phase) * std::exp(-t / 0.15) +
                         0.3 * std::sin(3 * phase) * std::exp(-t / 0.1));
        phase += kTwoPi * f / rate;
    }
    Signal crack = white_noise(n, noise);
    for (uint32_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        crack[i] *= (1.0 - std::exp(-t / 0.001)) * (std::exp(-t / 0.05) + 0.25 * std::exp(-t / 0.3));
    }
    filter(crack, bandpass(900, 0.6, rate));
    mix_into(blow, crack, 2.0);
    mix_into(e.left, blow, 1.0);
    for (double& v : e.left) v = std::tanh(1.3 * v);
    filter_periodic(e.left, highpass(25, 0.7, rate));
    scale_to_peak(0.5, e.left);
    return e;
}
