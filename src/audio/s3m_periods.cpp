// Pitch arithmetic of the player: note periods in both modes, their
// conversion to resampling steps, the vibrato/tremolo waves and the
// coefficients of the resonant low-pass filter.
#include "audio/s3m_module.h"
#include "audio/s3m_tables.h"

namespace {

// Turns notes into periods, bends those periods and converts the result into the 16.16 step the
// renderer advances by. A period is the inverse of pitch, so raising the pitch subtracts from it.
// The extended_mode flag in the shared MusicState selects the scale: classic periods are used as
// computed, while extended ones go through snap_period after a note lookup or a slide. Zero means
// no usable period, and period_to_step answers it with a zero step.
constexpr uint32_t kPeriodClock = 14317456u;        // 8363 * 1712
constexpr uint32_t kFinePeriodClock = 3665268736u;  // 8363 * 1712 * 256

}  // namespace

// The product is formed in 64 bits, but a quotient wider than 32 bits loses its high part. A zero
// divisor yields 0 instead of a fault.
uint32_t muldiv(uint32_t a, uint32_t b, uint32_t c) {
    if (c == 0) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(a) * b / c);
}

// Divides the magnitude and restores the sign, so results round toward zero: -7 * 1 / 2 gives -3.
// Negating as unsigned also covers the lowest int32_t.
int32_t smuldiv(int32_t a, uint32_t b, uint32_t c) {
    uint32_t magnitude = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
    uint32_t q = muldiv(magnitude, b, c);
    return a < 0 ? -static_cast<int32_t>(q) : static_cast<int32_t>(q);
}

// Moves a period to the one a whole-number frequency q would give: 100000 makes q = 36652, and
// dividing back with rounding returns 100002.
uint32_t snap_period(uint32_t p) {
    if (!music_state().extended_mode || p == 0) return p;
    uint32_t q = kFinePeriodClock / p;
    if (q == 0) return 0;
    return static_cast<uint32_t>((static_cast<uint64_t>(kFinePeriodClock) + q / 2) / q);
}

uint32_t note_period(uint32_t note, uint32_t octave, uint32_t c2) {
    if (note > 11) note = 11;
    if (octave > 10 || c2 == 0) return 0;
    if (!music_state().extended_mode) {
        uint32_t scaled = ((period_table[note] * 16) >> octave) * 8363;
        return (scaled + c2 / 2) / c2;
    }
    // At most eight bits are dropped before the multiplication and the rest after it, which keeps
    // precision in high octaves: octave 6 shifts by 8 first, then by 2.
    uint32_t s = octave + 4 < 8 ? octave + 4 : 8;
    uint32_t p = muldiv(fine_period_table[note] >> s, 8363, c2) >> (octave + 4 - s);
    if (p == 0) p = 1;
    p = snap_period(p);
    return p == 0 ? 1 : p;
}

uint32_t period_to_step(uint32_t p) {
    if (p == 0) return 0;
    const MusicState& s = music_state();
    uint32_t n = kPeriodClock << s.period_shift;
    uint32_t f = n / p;
    uint32_t fraction = static_cast<uint32_t>((static_cast<uint64_t>(n % p) << 16) / p);
    uint32_t rate = s.module_rate;
    // Divides frequency by output rate in two parts so the shifts stay within 32 bits. With no
    // period shift, period 1712 gives f = 8363, and at 11025 Hz the step is 49712, about 0.76
    // frame per sample.
    return ((f / rate) << 16) + (((f % rate) << 16) + fraction) / rate;
}

int32_t wave_classic(uint32_t waveform, uint32_t position) {
    position &= 63;
    switch (waveform & 3) {
        case 0: return sine_table_127[position];
        // A falling ramp in two halves: 0 down to -124 for positions 0 to 31, then 127 down to 3.
        case 1: return (position < 32 ? 0 : 255) - 4 * static_cast<int32_t>(position);
        case 2: return position < 32 ? 127 : -127;
        default: {
            uint32_t& seed = music_state().random_seed;
            // The seed is shared by all channels and both modes, so each call changes what the
            // next one gets, even at an unchanged position.
            seed = seed * 1664525u + 1013904223u;
            return static_cast<int32_t>(seed >> 24) - 128;
        }
    }
}

int32_t wave_extended(uint32_t waveform, uint32_t position) {
    position &= 63;
    switch (waveform & 3) {
        case 0: return sine_table_64[position];
        // Runs from 64 down to -62 without the half-cycle jump of the classic ramp.
        case 1: return 64 - 2 * static_cast<int32_t>(position);
        case 2: return position < 32 ? 64 : 0;
        default: {
            uint32_t& seed = music_state().random_seed;
            seed = seed * 1664525u + 1013904223u;
            return static_cast<int32_t>(seed >> 25) - 64;
        }
    }
}

void set_oscillator(Oscillator& wave, uint8_t info) {
    // A zero nibble keeps the earlier value: 0x40 sets speed 4 and leaves the depth alone.
    if (info >> 4 != 0) wave.speed = info >> 4;
    if ((info & 0xF) != 0) wave.depth = info & 0xF;
}

void choose_waveform(Oscillator& wave, uint8_t code) {
    wave.waveform = code & 3;
    wave.keep_phase = (code & 4) != 0;
}

void restart_wave(Oscillator& wave) {
    if (!wave.keep_phase) wave.position = 0;
}

void advance_wave(Oscillator& wave) { wave.position = (wave.position + wave.speed) & 63; }

void compute_filter(MusicChannel& ch) {
    uint32_t rate = music_state().module_rate;
    uint32_t f = cutoff_table[ch.cutoff & 0x7F];
    if (f > rate * 8) f = rate * 8;
    uint32_t r = resonance_table[ch.resonance & 0x7F];
    // The cap on f above keeps k at 20860 or more. In these sums 65536 stands for 1.0, while the
    // stored coefficients use 4096 for 1.0, as filter_sample expects. Apart from rounding, a0 + b0
    // + b1 is 4096, so a steady input passes at its own level.
    uint32_t k = muldiv(rate, 166886, f);
    uint32_t kk = muldiv(k, k, 65536);
    uint32_t rk = muldiv(r, k, 65536);
    uint32_t d = r + rk + kk;
    ch.filter_a0 = static_cast<int32_t>(muldiv(4096, 65536, d));
    ch.filter_b0 = smuldiv(static_cast<int32_t>(2 * kk + r + rk) - 65536, 4096, d);
    ch.filter_b1 = -static_cast<int32_t>(muldiv(kk, 4096, d));
}

uint32_t glissando_round(uint32_t p, uint32_t c2) {
    uint32_t best = 0;
    for (uint32_t octave = 0; octave <= 10; ++octave) {
        for (uint32_t note = 0; note < 12; ++note) {
            uint32_t q = note_period(note, octave, c2);
            // Keeps the largest note period not above p, which is the nearest semitone at or above
            // the current pitch. If there is none, p is returned unchanged.
            if (q != 0 && q <= p && q > best) best = q;
        }
    }
    return best != 0 ? best : p;
}

// E: the period grows, the pitch falls.
void period_up(MusicChannel& ch, int32_t amount) {
    const MusicState& s = music_state();
    uint32_t p = ch.period + (static_cast<uint32_t>(amount) << s.period_shift);
    if (!s.extended_mode) {
        ch.period = p < 0x7FFF ? p : 0x7FFF;
        return;
    }
    ch.period = snap_period(p < 0x3FFFFFFF ? p : 0x3FFFFFFF);
    if (ch.period == 0) {
        ch.playing = 0;
        ch.restart = 1;
    }
}

// F: the period shrinks, the pitch rises; running out of range stops the note.
void period_down(MusicChannel& ch, int32_t amount) {
    uint32_t b = static_cast<uint32_t>(amount) << music_state().period_shift;
    if (b < ch.period) {
        ch.period = snap_period(ch.period - b);
    } else {
        // The restart flag makes update_gain fade from the last output, so the stopped note does
        // not click.
        ch.period = 1;
        ch.playing = 0;
        ch.restart = 1;
    }
}

void tone_porta_step(MusicChannel& ch) {
    const MusicState& s = music_state();
    uint32_t step = static_cast<uint32_t>(ch.porta_speed) << s.period_shift;
    if (ch.period < ch.porta_target) {
        uint32_t p = snap_period(ch.period + step);
        ch.period = p < ch.porta_target ? p : ch.porta_target;
    } else if (ch.period > ch.porta_target) {
        // Testing the distance first keeps the subtraction below from going under zero. The clamp
        // after it is still needed, because snapping can move the period past the target.
        if (ch.period - ch.porta_target <= step) {
            ch.period = ch.porta_target;
        } else {
            uint32_t p = snap_period(ch.period - step);
            ch.period = p > ch.porta_target ? p : ch.porta_target;
        }
    }
    // A zero target tells later_tick that the slide has arrived, so it stops calling this.
    if (s.extended_mode && ch.porta_speed != 0 && ch.period == ch.porta_target) ch.porta_target = 0;
}
