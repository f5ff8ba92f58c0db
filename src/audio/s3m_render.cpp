// Rendering the music channels: each channel resamples its instrument through
// its volume table with linear interpolation, follows the loop, plays
// backwards or through the resonant filter, and hides every discontinuity
// with a 32-sample crossfade. The channels are summed in 32 bits and
// clipped once.
#include "audio/music.h"
#include "audio/s3m_module.h"

namespace {

// Produces the music's 16-bit samples. music_render cuts the requested block at tick boundaries,
// runs do_tick at each, and has mix_chunk sum the channels into this shared buffer, so only one
// render may run at a time. Each channel takes either the tight loop in render_channel or the
// sample-by-sample path of render_one, which branches to render_special for slow_path channels.
// Positions are whole frames plus a 16-bit fraction. A channel that has stopped still sounds until
// its ramp_left reaches 0.
int32_t accumulator[kRenderChunk];

// Starts at exactly ramp_start and moves 1/32 closer to v with each sample: from 3200 towards 0,
// half way through, gives 1600. Callers check that ramp_left is above 0.
int32_t crossfade(MusicChannel& ch, int32_t v) {
    int32_t out = ch.ramp_start + (((kCrossfadeLength - ch.ramp_left) * (v - ch.ramp_start)) >> 5);
    ch.ramp_left -= 1;
    return out;
}

void advance_forward(MusicChannel& ch, uint32_t pos) {
    ch.fraction += ch.step & 0xFFFF;
    // Carries the fraction's overflow into the position: fraction 0xC000 with step 0x18000 moves
    // two frames and leaves 0x4000.
    pos += (ch.step >> 16) + (ch.fraction >> 16);
    ch.fraction &= 0xFFFF;
    ch.position = pos;
}

uint32_t next_frame(const Instrument& inst, uint32_t pos) {
    uint32_t n = pos + 1;
    // The neighbour of a loop's last frame is its first, so interpolation runs smoothly across the
    // seam. Without a loop the last frame is its own neighbour.
    if (has_valid_loop(inst)) return n >= inst.loop_end ? inst.loop_start : n;
    return n < inst.length ? n : inst.length - 1;
}

int32_t sample_value(const MusicChannel& ch, const Instrument& inst, uint32_t pos) {
    const int32_t* table = ch.volume_table;
    int32_t v = table[inst.sample_data[pos]];
    if (ch.fraction == 0) return v;
    int32_t next = table[inst.sample_data[next_frame(inst, pos)]];
    // The fraction is halved to 15 bits so that the product fits in 32: at a gain of 64 two
    // entries differ by up to 65280, and 65280 * 32767 is just under 2^31.
    return v + (((next - v) * static_cast<int32_t>(ch.fraction >> 1)) >> 15);
}

void end_note(MusicChannel& ch, const Instrument* inst) {
    ch.playing = 0;
    ch.ramp_start = 0;
    if (inst != nullptr && inst->sample_data != nullptr && inst->length != 0) {
        // Fades to silence from the last frame of the sample, which is close to what was heard
        // just before.
        ch.ramp_start = ch.volume_table[inst->sample_data[inst->length - 1]];
    }
    ch.ramp_left = kCrossfadeLength;
}

// The position after wrapping into the loop; `ended` when a sample without a
// valid loop has run out.
WrappedPosition locate(const Instrument& inst, uint32_t pos) {
    if (inst.looped) return wrap_position(inst, pos);
    return WrappedPosition{pos, pos >= inst.length};
}

int32_t filter_sample(MusicChannel& ch, uint8_t byte) {
    // Centres the byte: 128 gives 0 and 255 gives 8128. The 2048 added below rounds the result, as
    // coefficients use 4096 for 1.0.
    int64_t x = static_cast<int32_t>(byte) * 64 - 8192;
    int64_t a = x * ch.filter_a0 + static_cast<int64_t>(ch.filter_y1) * ch.filter_b0 +
                static_cast<int64_t>(ch.filter_y2) * ch.filter_b1 + 2048;
    // Rounds down for negative sums too, without shifting a negative number: -4097 gives -2.
    int64_t y = a >= 0 ? a >> 12 : -((4095 - a) >> 12);
    if (y < -16384) y = -16384;
    if (y > 16383) y = 16383;
    // The clamped output becomes the history for the next sample, so the order of these two
    // assignments matters. With a gain of 64, 8128 comes out as 32512, the same level as the
    // volume table.
    ch.filter_y2 = ch.filter_y1;
    ch.filter_y1 = static_cast<int32_t>(y);
    return (ch.filter_y1 * ch.gain) >> 4;
}

void advance_backward(MusicChannel& ch, const Instrument& inst, int32_t v) {
    uint32_t f = ch.step & 0xFFFF;
    int64_t k = ch.step >> 16;
    // Borrows one frame when the fraction is too small: fraction 0x2000 less 0x4000 leaves 0xE000
    // and one extra frame back.
    if (f > ch.fraction) {
        ch.fraction += 0x10000 - f;
        k += 1;
    } else {
        ch.fraction -= f;
    }
    int64_t pos = static_cast<int64_t>(ch.position) - k;
    if (has_valid_loop(inst)) {
        int64_t loop_start = inst.loop_start, loop_end = inst.loop_end;
        // Wraps from below the loop to its end: in a loop from 100 to 200, position 98 becomes
        // 198. The modulo handles steps longer than the loop.
        if (pos < loop_start) pos = loop_end - 1 - ((loop_start - 1 - pos) % (loop_end - loop_start));
    } else if (pos < 0) {
        ch.playing = 0;
        ch.ramp_left = kCrossfadeLength;
        // Playing back past the first frame ends the note, and the fade starts from the value just
        // produced.
        ch.ramp_start = v;
        pos = 0;
    }
    ch.position = static_cast<uint32_t>(pos);
}

// Filtered and/or reversed playback, one sample.
int32_t render_special(MusicChannel& ch, const Instrument& inst) {
    uint32_t pos = ch.position;
    // A reversed channel may be asked to start beyond the end of its sample
    // (a reverse set on a note that has just run out, or an offset past the
    // end); there is nothing left to play then, as for a forward end.
    WrappedPosition where = ch.reverse ? WrappedPosition{pos, pos >= inst.length} : locate(inst, pos);
    pos = where.position;
    if (where.ended) {
        ch.playing = 0;
        // The filter's output can be far from the raw sample, so a filtered note fades from its
        // last filtered value.
        ch.ramp_start = ch.filter_on ? (ch.filter_y1 * ch.gain) >> 4
                                     : ch.volume_table[inst.sample_data[inst.length - 1]];
        ch.ramp_left = kCrossfadeLength;
        return ch.ramp_start;
    }
    int32_t v;
    if (ch.filter_on) {
        // The filter and reversed playback read the nearest earlier frame without interpolating.
        v = filter_sample(ch, inst.sample_data[pos]);
    } else if (ch.reverse) {
        v = ch.volume_table[inst.sample_data[pos]];
    } else {
        v = sample_value(ch, inst, pos);
    }
    if (ch.ramp_left > 0) v = crossfade(ch, v);
    if (!ch.reverse) {
        advance_forward(ch, pos);
    } else {
        ch.position = pos;
        advance_backward(ch, inst, v);
    }
    return v;
}

void mix_chunk(int16_t* out, uint32_t n) {
    MusicState& s = music_state();
    while (n > 0) {
        uint32_t m = n < kRenderChunk ? n : kRenderChunk;
        for (uint32_t i = 0; i < m; ++i) accumulator[i] = 0;
        for (int c = 0; c < s.channel_count; ++c) render_channel(s.channels[c], accumulator, m);
        for (uint32_t i = 0; i < m; ++i) {
            int32_t v = accumulator[i];
            // Clipping waits until all channels are summed, so loud channels of opposite sign can
            // cancel first.
            out[i] = static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
        }
        out += m;
        n -= m;
    }
}

}  // namespace

bool has_valid_loop(const Instrument& inst) {
    // loop_end is exclusive. This test also guards the modulo operations, whose divisor would be
    // zero for an empty loop.
    return inst.looped && inst.loop_start < inst.loop_end && inst.loop_end <= inst.length;
}

WrappedPosition wrap_position(const Instrument& inst, uint32_t pos) {
    if (has_valid_loop(inst) && pos >= inst.loop_end) {
        // In a loop from 100 to 200, position 250 becomes 100 + 150 % 100 = 150.
        return WrappedPosition{inst.loop_start + (pos - inst.loop_start) % (inst.loop_end - inst.loop_start), false};
    }
    return WrappedPosition{pos, pos >= inst.length};
}

int32_t render_one(MusicChannel& ch) {
    if (!ch.playing) {
        // A stopped channel keeps fading towards 0 until its ramp is used up.
        if (ch.ramp_left == 0) return 0;
        return crossfade(ch, 0);
    }
    const Instrument* inst = ch.instrument;
    if (inst == nullptr) return 0;
    if (ch.slow_path) return render_special(ch, *inst);
    WrappedPosition where = locate(*inst, ch.position);
    if (where.ended) {
        end_note(ch, inst);
        // This sample is the first of the 32 fade steps, so it is counted here.
        ch.ramp_left -= 1;
        return ch.ramp_start;
    }
    int32_t v = sample_value(ch, *inst, where.position);
    if (ch.ramp_left > 0) v = crossfade(ch, v);
    advance_forward(ch, where.position);
    return v;
}

void render_channel(MusicChannel& ch, int32_t* acc, uint32_t m) {
    uint32_t i = 0;
    while (i < m && (ch.playing || ch.ramp_left > 0)) {
        const Instrument* inst = ch.instrument;
        // The tight loop serves the plain case: forward, unlooped, unfiltered and not fading. It
        // must give the same values as sample_value and advance_forward. When the sample runs out
        // before the chunk does, control falls through to render_one, which ends the note and
        // starts its fade.
        if (ch.playing && inst != nullptr && !ch.slow_path && !inst->looped && ch.ramp_left == 0) {
            const int32_t* table = ch.volume_table;
            const uint8_t* data = inst->sample_data;
            const uint32_t length = inst->length;
            const uint32_t whole = ch.step >> 16, part = ch.step & 0xFFFF;
            uint32_t position = ch.position, fraction = ch.fraction;
            while (i < m && position < length) {
                int32_t v = table[data[position]];
                if (fraction != 0) {
                    uint32_t next = position + 1 < length ? position + 1 : length - 1;
                    v += ((table[data[next]] - v) * static_cast<int32_t>(fraction >> 1)) >> 15;
                }
                acc[i++] += v;
                fraction += part;
                position += whole + (fraction >> 16);
                fraction &= 0xFFFF;
            }
            // Written back before leaving, since render_one and the next chunk continue from the
            // channel's fields.
            ch.position = position;
            ch.fraction = fraction;
            if (i >= m) break;
        }
        acc[i++] += render_one(ch);
    }
}

// Tells what the channel would put out now, without advancing anything. do_tick uses it as the
// starting level for new crossfades, so the fade formula must match crossfade, including a fade
// still under way.
int32_t channel_output_now(const MusicChannel& ch) {
    int32_t v = 0;
    const Instrument* inst = ch.instrument;
    if (ch.playing && inst != nullptr) {
        if (ch.filter_on) {
            v = (ch.filter_y1 * ch.gain) >> 4;
        } else if (inst->looped && !ch.reverse) {
            WrappedPosition where = wrap_position(*inst, ch.position);
            v = where.ended ? 0 : ch.volume_table[inst->sample_data[where.position]];
        } else {
            v = ch.position < inst->length ? ch.volume_table[inst->sample_data[ch.position]] : 0;
        }
    }
    if (ch.ramp_left > 0) v = ch.ramp_start + (((kCrossfadeLength - ch.ramp_left) * (v - ch.ramp_start)) >> 5);
    return v;
}

void music_render(int16_t* block, uint32_t count) {
    MusicState& s = music_state();
    uint32_t i = 0;
    if (s.module_loaded && s.module_playing && !s.module_paused) {
        while (i < count) {
            if (s.samples_left_in_tick == 0) {
                do_tick();
                // The tick may have found no playable order; the rest of the block is then filled
                // with zeros below.
                if (!s.module_playing) break;
                s.samples_left_in_tick = s.samples_per_tick;
            }
            // Stops at whichever comes first, the block's end or the tick's. What remains of a
            // tick carries over to the next call, so block size does not affect tempo.
            uint32_t n = count - i < s.samples_left_in_tick ? count - i : s.samples_left_in_tick;
            mix_chunk(block + i, n);
            s.samples_left_in_tick -= n;
            i += n;
        }
    }
    for (; i < count; ++i) block[i] = 0;
}
