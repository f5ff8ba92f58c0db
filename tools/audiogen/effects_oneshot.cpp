// The one-shot effects: each starts from silence and dies away to exact
// silence, so a voice that reaches the end of one stops without a click.
#include <cmath>
#include <initializer_list>

#include "synth_effects.h"

namespace {

struct Partial {
    double ratio;  // frequency relative to the fundamental
    double amplitude;
    double decay;  // seconds for the amplitude to fall by e
};

// Silent at t = 0, full after `attack` seconds along a raised cosine.
double soft_attack(double t, double attack) {
    if (t >= attack) return 1.0;
    return 0.5 - 0.5 * std::cos(kTwoPi * 0.5 * t / attack);
}

Effect mono_effect(const char* name, uint32_t rate, uint16_t bits, double seconds) {
    Effect e;
    e.name = name;
    e.layout.rate = rate;
    e.layout.bits = bits;
    e.left.assign(samples_of_seconds(seconds, rate), 0.0);
    return e;
}

// Adds decaying sine partials of `f0`, all starting together in sine phase
// at `start` seconds.
void add_partials(Signal& out, uint32_t rate, double f0, const Partial* partials, int count, double attack,
                  double start = 0.0) {
    const uint32_t first = samples_of_seconds(start, rate);
    for (int p = 0; p < count; ++p) {
        const double f = f0 * partials[p].ratio;
        for (size_t i = first; i < out.size(); ++i) {
            const double t = static_cast<double>(i - first) / rate;
            out[i] += partials[p].amplitude * soft_attack(t, attack) * std::exp(-t / partials[p].decay) *
                      std::sin(kTwoPi * f * t);
        }
    }
}

// A low thump whose pitch falls from `from_hz` to `to_hz`, as a heart sound
// does, with a weaker, shorter partial above it.
struct Thump {
    double start;   // seconds
    double from_hz, to_hz;
    double glide;   // seconds for the pitch to settle by e
    double decay;   // seconds
    double amplitude;
    double overtone_ratio;
};

void add_thump(Signal& out, uint32_t rate, const Thump& th) {
    double phase = 0;
    const uint32_t first = samples_of_seconds(th.start, rate);
    for (size_t i = first; i < out.size(); ++i) {
        const double t = static_cast<double>(i - first) / rate;
        const double f = th.to_hz + (th.from_hz - th.to_hz) * std::exp(-t / th.glide);
        const double env = (1.0 - std::exp(-t / 0.004)) * std::exp(-t / th.decay);
        out[i] += th.amplitude * env *
                  (std::sin(phase) + 0.45 * std::exp(-t / (0.5 * th.decay)) * std::sin(th.overtone_ratio * phase));
        phase += kTwoPi * f / rate;
    }
}

// Noise through the `shape` filters, under an envelope that opens at `start`
// within `attack` seconds and falls by e every `decay` seconds.
void add_noise_burst(Signal& out, uint32_t rate, Noise& noise, std::initializer_list<Biquad> shape, double start,
                     double attack, double decay, double amplitude) {
    Signal burst(out.size(), 0.0);
    const uint32_t first = samples_of_seconds(start, rate);
    for (size_t i = first; i < burst.size(); ++i) {
        const double t = static_cast<double>(i - first) / rate;
        burst[i] = noise.next() * soft_attack(t, attack) * std::exp(-t / decay);
    }
    for (const Biquad& f : shape) filter(burst, f);
    mix_into(out, burst, amplitude);
}

}  // namespace

Effect make_point() {
    // A high glassy chime on A (880 Hz), so that the cues played at lower
    // pitches spell a chord of the key around it: an almost-unison pair that
    // shimmers slowly, a soft octave below, and inharmonic partials that fade
    // first.
    Effect e = mono_effect("point", 22050, 16, 3.0);
    static const Partial chime[] = {
        {1.0, 1.0, 0.9}, {1.0017, 0.35, 1.1}, {0.5, 0.12, 1.2},
        {2.0, 0.18, 0.55}, {2.76, 0.22, 0.4}, {5.40, 0.06, 0.15},
    };
    add_partials(e.left, e.layout.rate, 880.0, chime, 6, 0.006);
    fade_edges(e.left, 0, samples_of_seconds(0.5, e.layout.rate));
    scale_to_peak(0.55, e.left);
    return e;
}

Effect make_corde() {
    // A plucked string at 220 Hz: harmonics shaped by the plucking point,
    // slightly stretched, the high ones dying first. Each harmonic rings in
    // two planes a fraction of a hertz apart; the left channel hears more of
    // one plane, the right more of the other, both in phase at the pluck so
    // that the two channels add up without cancelling.
    Effect e;
    e.name = "corde";
    e.layout.rate = 44100;
    e.layout.bits = 16;
    const uint32_t rate = e.layout.rate;
    const size_t n = samples_of_seconds(3.2, rate);
    e.left.assign(n, 0.0);
    e.right.assign(n, 0.0);
    const double f0 = 220.0, pluck_point = 0.17, stretch = 0.00015;
    for (int h = 1;; ++h) {
        const double f = h * f0 * std::sqrt(1.0 + stretch * h * h);
        if (f > 7000.0) break;
        const double amplitude = std::sin(h * kTwoPi * 0.5 * pluck_point) / std::pow(h, 1.2);
        const double decay = 2.4 / (1.0 + 0.25 * (h - 1) + 0.01 * (h - 1) * (h - 1));
        const double beat = 0.35 * std::sqrt(static_cast<double>(h));
        for (size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double a = 0.55 * std::exp(-t / decay) * std::sin(kTwoPi * f * t);
            const double b = 0.45 * std::exp(-t / (1.5 * decay)) * std::sin(kTwoPi * (f + beat) * t);
            e.left[i] += amplitude * (0.65 * a + 0.35 * b);
            e.right[i] += amplitude * (0.35 * a + 0.65 * b);
        }
    }
    // The pick's brief scrape on the string, kept below 6 kHz like the
    // harmonics so that the string can be played a fifth up without aliasing.
    Signal pick(n, 0.0);
    Noise noise(0xC0DE0001u);
    add_noise_burst(pick, rate, noise, {highpass(1500, 0.7, rate), lowpass(6000, 0.7, rate)}, 0.0, 0.0005, 0.0015,
                    0.25);
    mix_into(e.left, pick, 1.0);
    mix_into(e.right, pick, 1.0);
    const uint32_t in = samples_of_seconds(0.0007, rate), out = samples_of_seconds(0.6, rate);
    fade_edges(e.left, in, out);
    fade_edges(e.right, in, out);
    scale_to_peak(0.5, e.left, &e.right);
    return e;
}

Effect make_peau() {
    // A hand drum: the modes of a round membrane, their pitch sagging as the
    // skin's tension settles after the blow, and the thud of the hand. Tuned
    // for the pitch the blob scene plays it at (275): there its strongest
    // mode sounds on F#3, the note the music holds through those chords, a
    // few cents low, which also puts the hillside's fourth beat (184) on B.
    Effect e = mono_effect("peau", 22050, 8, 1.2);
    e.layout.info_name = "peau";
    const uint32_t rate = e.layout.rate;
    static const Partial modes[] = {
        {1.0, 1.0, 0.32},    {1.594, 0.55, 0.18}, {2.136, 0.4, 0.13},  {2.296, 0.3, 0.11},
        {2.653, 0.22, 0.09}, {2.918, 0.18, 0.08}, {3.156, 0.12, 0.07}, {3.501, 0.1, 0.06},
    };
    const double f0 = sounding_at("F#3", 275) * std::pow(2.0, -10 / 1200.0);
    for (const Partial& m : modes) {
        double phase = 0;
        for (size_t i = 0; i < e.left.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double f = f0 * m.ratio * (1.0 + 0.12 * std::exp(-t / 0.05));
            e.left[i] += m.amplitude * soft_attack(t, 0.001) * std::exp(-t / m.decay) * std::sin(phase);
            phase += kTwoPi * f / rate;
        }
    }
    Noise noise(0xC0DE0002u);
    add_noise_burst(e.left, rate, noise, {lowpass(3000, 0.7, rate)}, 0.0, 0.0005, 0.006, 1.5);
    fade_edges(e.left, 0, samples_of_seconds(0.3, rate));
    scale_to_peak(0.6, e.left);
    return e;
}

Effect make_bulles() {
    // A stream of bubbles: each one a short sine whose pitch rises as it
    // dies, larger (lower, longer) bubbles among many small ones, over a faint
    // low murmur of water. The word tunnel plays it at pitch 120 over the
    // music's G major ninth: there every bubble sounds on a note of the
    // pentatonic scale of the key, so the stream chimes with the chord.
    Effect e = mono_effect("bulles", 22050, 16, 2.8);
    e.layout.extended_format = true;
    const uint32_t rate = e.layout.rate;
    static const char* const kLargeNotes[] = {"A3", "B3", "D4"};
    static const char* const kSmallNotes[] = {"A4", "B4", "D5", "E5", "F#5", "A5"};
    constexpr int kPlayedAt = 120;
    // A bubble's spectrum peaks this much above the pitch it starts on: it
    // rises as it dies.
    constexpr double kBubbleRise = 1.058;
    Noise noise(0xC0DE0003u);
    double t0 = 0.02;
    for (int b = 0; t0 < 2.35; ++b) {
        const bool large = b % 5 == 0;
        const char* name = large ? kLargeNotes[noise.next_word() % 3] : kSmallNotes[noise.next_word() % 6];
        const double f = sounding_at(name, kPlayedAt) / kBubbleRise;
        const double amplitude = large ? 1.0 : noise.between(0.3, 0.7);
        const double decay = 28.0 / f;
        const uint32_t first = samples_of_seconds(t0, rate);
        const uint32_t length = samples_of_seconds(6.0 * decay, rate);
        double phase = 0;
        for (uint32_t i = 0; i < length && first + i < e.left.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double rising = f * (1.0 + 0.15 * t / decay);
            e.left[first + i] += amplitude * soft_attack(t, 0.001) * std::exp(-t / decay) * std::sin(phase);
            phase += kTwoPi * rising / rate;
        }
        t0 += noise.between(0.03, 0.18);
    }
    scale_to_peak(1.0, e.left);
    Signal murmur = white_noise(static_cast<uint32_t>(e.left.size()), noise);
    filter(murmur, lowpass(250, 0.7, rate));
    scale_to_peak(0.04, murmur);
    mix_into(e.left, murmur, 1.0);
    fade_edges(e.left, samples_of_seconds(0.005, rate), samples_of_seconds(0.25, rate));
    scale_to_peak(0.45, e.left);
    return e;
}

Effect make_coeur() {
    // Lub-dub: a deep thump settling on A1, then a shorter, higher one on D2.
    // Each carries the knock of a closing valve (damped resonances around
    // 500 and 650 Hz and a short click of noise higher up) and is saturated
    // into harmonics, so that a small speaker, which cannot play the sub,
    // still plays the beat; the knock sits high enough to carry there even
    // an octave down, where the two eyes play the heart. The first thump
    // starts at once: the beat lands when the picture does.
    Effect e = mono_effect("coeur", 22050, 16, 0.75);
    const uint32_t rate = e.layout.rate;
    add_thump(e.left, rate, {0.0, 100, note_hz("A1"), 0.04, 0.06, 1.0, 2.3});
    add_thump(e.left, rate, {0.27, 125, note_hz("D2"), 0.03, 0.045, 0.75, 2.3});
    static const Partial lub_knock[] = {
        {1.0, 0.9, 0.030}, {1.9, 0.6, 0.020}, {3.3, 0.4, 0.012}, {5.2, 0.2, 0.008},
    };
    static const Partial dub_knock[] = {
        {1.0, 0.9, 0.022}, {2.1, 0.6, 0.014}, {3.6, 0.36, 0.009}, {5.9, 0.2, 0.006},
    };
    add_partials(e.left, rate, note_hz("B4"), lub_knock, 4, 0.002, 0.0);
    add_partials(e.left, rate, note_hz("E5"), dub_knock, 4, 0.0015, 0.27);
    Noise noise(0xC0DE0004u);
    add_noise_burst(e.left, rate, noise, {bandpass(1500, 1.0, rate)}, 0.0, 0.001, 0.010, 2.4);
    add_noise_burst(e.left, rate, noise, {bandpass(1900, 1.0, rate)}, 0.27, 0.001, 0.008, 2.0);
    scale_to_peak(1.0, e.left);
    const double drive = 2.6;
    for (double& v : e.left) v = std::tanh(drive * v) / std::tanh(drive);
    fade_edges(e.left, 0, samples_of_seconds(0.15, rate));
    scale_to_peak(0.6, e.left);
    return e;
}

Effect make_claque() {
    // A slap of many hands: a dense volley of sharp bursts over the first
    // 130 ms, each bright (most of it between 1 and 6 kHz), kept loud by
    // saturation, then the ring of the room dying away over half a second,
    // with the dull knock of flesh underneath. Played slowly it is still
    // bright and long enough to cut through, which the burst of the word
    // needs.
    Effect e = mono_effect("claque", 22050, 8, 0.9);
    const uint32_t rate = e.layout.rate;
    const size_t n = e.left.size();
    Noise noise(0xC0DE0005u);
    constexpr int kBursts = 32;
    double burst_at[kBursts];
    double burst_level[kBursts];
    double t0 = 0.0;
    for (int b = 0; b < kBursts; ++b) {
        burst_at[b] = t0;
        burst_level[b] = (b < 3 ? 0.6 + 0.2 * b : noise.between(0.6, 1.0)) * (1.0 - 0.2 * b / kBursts);
        t0 += noise.between(0.002, 0.006);
    }
    const double tail_at = burst_at[kBursts - 1];
    Signal excitation(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        double env = 0;
        for (int b = 0; b < kBursts; ++b) {
            if (t >= burst_at[b]) {
                const double dt = t - burst_at[b];
                env += burst_level[b] * soft_attack(dt, 0.0003) * std::exp(-dt / 0.006);
            }
        }
        if (t >= tail_at) {
            const double dt = t - tail_at;
            env += 0.45 * std::exp(-dt / 0.06) + 0.12 * std::exp(-dt / 0.25);
        }
        excitation[i] = env * noise.next();
    }
    Signal body = excitation, crack = excitation, air = excitation;
    filter(body, bandpass(1400, 0.8, rate));
    filter(crack, highpass(2500, 0.7, rate));
    filter(crack, lowpass(7500, 0.7, rate));
    filter(air, bandpass(4500, 1.5, rate));
    mix_into(body, crack, 0.8);
    mix_into(body, air, 0.4);
    scale_to_peak(1.0, body);
    e.left = body;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        e.left[i] += 0.3 * soft_attack(t, 0.001) * std::exp(-t / 0.04) * std::sin(kTwoPi * 190.0 * t);
    }
    for (double& v : e.left) v = std::tanh(4.0 * v) / std::tanh(4.0);
    fade_edges(e.left, 0, samples_of_seconds(0.2, rate));
    scale_to_peak(0.6, e.left);
    return e;
}
