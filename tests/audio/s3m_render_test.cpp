// Rendering single channels set up by hand: one-shot ends, loops,
// interpolation, reverse playback, the filter, and the clip of the music
// before the voices are added.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "audio/audio_engine.h"
#include "audio/audio_test_support.h"
#include "audio/s3m_tables.h"
#include "s3m_fixture.h"

namespace {

using namespace music_test;

// A channel playing a sample of its own at full gain.
struct TestChannel {
    // The instrument points into this vector and the channel points at table and inst, so a
    // TestChannel must stay where it was built: a copy would still refer to the first object's
    // members.
    std::vector<uint8_t> data;
    Instrument inst;
    int32_t table[256];
    MusicChannel ch;

    // The defaults give a one-shot sample. Loop bounds are stored unchecked, so tests can pass an
    // end beyond the data to see how the renderer treats it.
    TestChannel(std::vector<uint8_t> bytes, bool looped = false, uint32_t loop_start = 0, uint32_t loop_end = 0)
        : data(std::move(bytes)) {
        inst.sample_data = data.data();
        inst.length = static_cast<uint32_t>(data.size());
        inst.looped = looped;
        inst.loop_start = loop_start;
        inst.loop_end = loop_end;
        // This equals 256 * (j - 128): byte 128 is silence, 228 gives 25600, and the ends are
        // -32768 for 0 and 32512 for 255.
        for (int j = 0; j < 256; ++j) table[j] = 64 * (4 * j - 512);
        ch.volume_table = table;
        ch.instrument = &inst;
        ch.gain = 64;
        ch.playing = 1;
        // Steps are 16.16 fixed point, so this moves exactly one frame per output sample and, from
        // a whole position, no interpolation takes part.
        ch.step = 0x10000;
    }
    // The output expected for a frame played without interpolation or filter. The frame must lie
    // inside data, as nothing checks it.
    int32_t value(uint32_t frame) const { return table[data[frame]]; }
    // The accumulators start at zero, so the result is this channel's contribution alone.
    // Rendering moves ch on, so tests read its position, fraction and playing flag afterwards.
    std::vector<int32_t> render(uint32_t count) {
        std::vector<int32_t> acc(count, 0);
        render_channel(ch, acc.data(), count);
        return acc;
    }
};

// Distinct values per frame: frame i holds 20 + i (mod 200).
std::vector<uint8_t> ramp(uint32_t frames) {
    std::vector<uint8_t> bytes(frames);
    // Values repeat after 200 frames: frame 199 holds 219 and frame 200 holds 20 again. A check
    // that must tell two frames apart needs them less than 200 apart.
    for (uint32_t i = 0; i < frames; ++i) bytes[i] = static_cast<uint8_t>(20 + i % 200);
    return bytes;
}

TEST(RenderChannel, OneShotEndFadesTheLastFrameOver32Samples) {
    TestChannel v(ramp(10));
    // Frames 7, 8 and 9 fill the first three outputs, so the fade begins at out[3].
    v.ch.position = 7;
    std::vector<int32_t> out = v.render(40);
    EXPECT_EQ(out[0], v.value(7));
    EXPECT_EQ(out[1], v.value(8));
    EXPECT_EQ(out[2], v.value(9));
    const int32_t last = v.value(9);
    // The fade's first sample is the full last value and its final one is 1/32 of it: frame 9
    // holds byte 29, so last is -25344, halved to -12672 at k = 16 and down to -792 at k = 31.
    for (int k = 0; k < 32; ++k) EXPECT_EQ(out[3 + k], last + ((k * (0 - last)) >> 5)) << k;
    for (int k = 35; k < 40; ++k) EXPECT_EQ(out[k], 0) << k;
    EXPECT_EQ(v.ch.playing, 0);
    EXPECT_EQ(v.ch.ramp_left, 0);
}

TEST(RenderChannel, LoopWrapsIntoTheLoop) {
    TestChannel v(ramp(300), true, 100, 200);
    v.ch.position = 196;
    v.ch.step = 3 << 16;
    std::vector<int32_t> out = v.render(4);
    EXPECT_EQ(out[0], v.value(196));
    EXPECT_EQ(out[1], v.value(199));
    EXPECT_EQ(out[2], v.value(102));  // 100 + (202 - 100) mod 100
    EXPECT_EQ(out[3], v.value(105));
    // The position is already that of the next sample to render: 196, 199, 102 and 105 were
    // played, and 105 + 3 = 108.
    EXPECT_EQ(v.ch.position, 108u);
    EXPECT_EQ(v.ch.playing, 1);
}

TEST(RenderChannel, InterpolationTakesTheRightNextFrame) {
    struct Case {
        const char* what;
        bool looped;
        uint32_t loop_start, loop_end, position;
        uint32_t next;
    } cases[] = {
        {"inside a one-shot sample", false, 0, 0, 50, 51},
        {"last frame of a one-shot sample", false, 0, 0, 299, 299},
        {"last frame of a loop", true, 100, 200, 199, 100},
        {"inside a loop", true, 100, 200, 150, 151},
        {"last frame with an invalid loop", true, 100, 400, 299, 299},
    };
    for (const Case& c : cases) {
        TestChannel v(ramp(300), c.looped, c.loop_start, c.loop_end);
        v.ch.position = c.position;
        // Half a frame. The weight drops to 15 bits, 0x4000, before the multiplication. Between
        // frames 50 and 51 the values are -14848 and -14592, which gives -14720.
        v.ch.fraction = 0x8000;
        v.ch.step = 0;
        std::vector<int32_t> out = v.render(1);
        const int32_t a = v.value(c.position), b = v.value(c.next);
        EXPECT_EQ(out[0], a + (((b - a) * 0x4000) >> 15)) << c.what;
    }
}

TEST(RenderChannel, LoopWithoutValidBoundsPlaysOnce) {
    // The loop end, 25, lies beyond the 20 frames, so the loop flag is ignored and the note ends
    // after frame 19 instead of returning to frame 15.
    TestChannel v(ramp(20), true, 15, 25);
    v.ch.position = 18;
    std::vector<int32_t> out = v.render(4);
    EXPECT_EQ(out[1], v.value(19));
    EXPECT_EQ(out[2], v.value(19));  // the fade starts from the last frame
    EXPECT_EQ(v.ch.playing, 0);
}

// The direction stays backwards throughout: 104, 101, then 98 falls below the loop start and gains
// the loop length, giving 198, and playback goes on down to 195 and 192.
TEST(RenderChannel, ReverseBouncesInsideItsLoop) {
    TestChannel v(ramp(300), true, 100, 200);
    v.ch.reverse = 1;
    // These tests fill the channel by hand, so slow_path has to be set along with reverse or the
    // filter.
    v.ch.slow_path = 1;
    v.ch.position = 104;
    v.ch.step = 3 << 16;
    std::vector<int32_t> out = v.render(5);
    std::vector<int32_t> want = {v.value(104), v.value(101), v.value(198), v.value(195), v.value(192)};
    EXPECT_EQ(out, want);
    EXPECT_EQ(v.ch.playing, 1);
}

TEST(RenderChannel, ReverseWithFractionalStepCarries) {
    TestChannel v(ramp(300));
    v.ch.reverse = 1;
    v.ch.slow_path = 1;
    v.ch.position = 100;
    v.ch.fraction = 0x4000;
    v.ch.step = 0x18000;  // 1.5
    std::vector<int32_t> out = v.render(3);
    // 100.25 -> 98.75 -> 97.25: reversed frames are not interpolated.
    EXPECT_EQ(out, (std::vector<int32_t>{v.value(100), v.value(98), v.value(97)}));
    // The third step goes from 97.25 to 95.75, so the fraction left is three quarters. Subtracting
    // 0x8000 from 0x4000 has to borrow a whole frame.
    EXPECT_EQ(v.ch.fraction, 0xC000u);
}

// After frames 4 and 1 the next position would be -2. The note ends there, fades from frame 1, the
// last one played, and leaves the position at 0 instead of a wrapped unsigned value.
TEST(RenderChannel, ReverseStopsAtTheStartWithAFade) {
    TestChannel v(ramp(300));
    v.ch.reverse = 1;
    v.ch.slow_path = 1;
    v.ch.position = 4;
    v.ch.step = 3 << 16;
    std::vector<int32_t> out = v.render(40);
    EXPECT_EQ(out[0], v.value(4));
    EXPECT_EQ(out[1], v.value(1));
    EXPECT_EQ(v.ch.playing, 0);
    const int32_t from = v.value(1);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(out[2 + k], from + ((k * (0 - from)) >> 5)) << k;
    EXPECT_EQ(out[34], 0);
    EXPECT_EQ(v.ch.position, 0u);
}

TEST(RenderChannel, ReverseBeyondTheEndEndsTheNote) {
    // A note that has just run out (or was offset past its end) and is then
    // reversed: nothing is read beyond the sample.
    std::vector<uint8_t> bytes = ramp(64);
    // The block is exactly as long as the sample, so a read past frame 63 leaves the allocation,
    // where a memory checker can notice it.
    auto* exact = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), exact);
    TestChannel v(bytes);
    // Only the pointer changes. The length stays 64, and the expected value comes from bytes, so
    // the buffer can be freed once rendering is done.
    v.inst.sample_data = exact;
    v.ch.reverse = 1;
    v.ch.slow_path = 1;
    v.ch.position = 64 + 5;
    std::vector<int32_t> out = v.render(34);
    EXPECT_EQ(v.ch.playing, 0);
    const int32_t last = v.table[bytes[63]];
    EXPECT_EQ(out[0], last);
    EXPECT_EQ(out[33], 0);
    std::free(exact);
}

TEST(RenderChannel, OutputNowMatchesTheNextRenderedValue) {
    struct Case {
        bool looped, reverse;
        uint32_t position, ramp_left;
    } cases[] = {{false, false, 10, 0}, {true, false, 250, 0}, {false, false, 10, 12}, {false, true, 40, 0}};
    // The loop bounds are passed in each case but count only where looped is set. The second case
    // starts at 250, past its loop end, and the third is 12 samples from the end of a ramp.
    for (const Case& c : cases) {
        TestChannel v(ramp(300), c.looped, 100, 200);
        v.ch.position = c.position;
        v.ch.reverse = c.reverse;
        v.ch.slow_path = c.reverse;
        v.ch.ramp_left = static_cast<int32_t>(c.ramp_left);
        v.ch.ramp_start = -9000;
        // The query has to come before render, which moves the channel on. The check after it
        // shows that asking does not use up the ramp.
        const int32_t now = channel_output_now(v.ch);
        EXPECT_EQ(v.ch.ramp_left, static_cast<int32_t>(c.ramp_left));
        EXPECT_EQ(v.render(1)[0], now) << c.position;
    }
    TestChannel ended(ramp(300));
    ended.ch.position = 300;
    EXPECT_EQ(channel_output_now(ended.ch), 0);
}

TEST(RenderChannel, FilterPassesLowAndStopsHighFrequencies) {
    module_set_rate(22050);
    std::vector<uint8_t> dc(4000, 228);
    std::vector<uint8_t> nyquist(4000);
    // Bytes 228 and 28 lie 100 above and below silence. Alternating on every sample makes this
    // half the output rate, 11025 Hz, the highest frequency it can hold.
    for (size_t i = 0; i < nyquist.size(); ++i) nyquist[i] = i % 2 ? 28 : 228;
    for (uint8_t cutoff : {0x10, 0x30, 0x50}) {
        for (bool high : {false, true}) {
            TestChannel v(high ? nyquist : dc);
            v.ch.cutoff = cutoff;
            v.ch.resonance = 0;
            v.ch.filter_on = 1;
            v.ch.slow_path = 1;
            // The coefficients are worked out from the cutoff and resonance set above, so this
            // call must follow them and precede the render. The expected level below also reads
            // them.
            compute_filter(v.ch);
            std::vector<int32_t> out = v.render(4000);
            double level = 0;
            // The first 3000 samples let the filter settle. The sample has 4000 frames, as many as
            // are rendered, so no end fade reaches the measured part.
            for (int i = 3000; i < 4000; ++i) level = std::max(level, std::abs(static_cast<double>(out[i])));
            // That is 25600, the same as table[228], so filtered and unfiltered levels compare
            // directly.
            const double unfiltered = 64.0 * 100 * 64 / 16;  // (x * gain) >> 4 for x = 100 * 64
            // At rest the recursion settles near a0 / (1 - b0 - b1) of its input;
            // its rounding may hold it a little short at low cutoffs.
            const double rest = v.ch.filter_a0 / (4096.0 - v.ch.filter_b0 - v.ch.filter_b1);
            if (high) {
                EXPECT_LT(level, unfiltered * 0.05) << "cutoff " << int(cutoff);
            } else {
                EXPECT_NEAR(level, unfiltered * rest, unfiltered * 0.03) << "cutoff " << int(cutoff);
                EXPECT_GT(level, unfiltered * 0.85) << "cutoff " << int(cutoff);
            }
        }
    }
}

TEST(RenderChannel, ResonanceRaisesTheCutoffFrequency) {
    module_set_rate(22050);
    // A square wave at the filter's cutoff: resonance makes it louder.
    const uint8_t cutoff = 0x40;
    // The table holds frequencies in sixteenths of a hertz.
    const double hz = cutoff_table[cutoff] / 16.0;
    std::vector<uint8_t> square(8000);
    const double period = 22050.0 / hz;
    for (size_t i = 0; i < square.size(); ++i) square[i] = std::fmod(i, period) < period / 2 ? 200 : 56;
    double levels[2];
    for (int r = 0; r < 2; ++r) {
        TestChannel v(square);
        v.ch.cutoff = cutoff;
        // The first pass has no resonance and the second has 120. All else is equal, so the ratio
        // of the two peaks is the effect of resonance alone.
        v.ch.resonance = r == 0 ? 0 : 15 * 8;
        v.ch.filter_on = 1;
        v.ch.slow_path = 1;
        compute_filter(v.ch);
        std::vector<int32_t> out = v.render(8000);
        levels[r] = 0;
        for (int i = 6000; i < 8000; ++i) levels[r] = std::max(levels[r], std::abs(static_cast<double>(out[i])));
    }
    EXPECT_GT(levels[1], levels[0] * 2);
}

// ---- the music block ----------------------------------------------------------

class MusicBlockTest : public audio_test::NoCardAudioTest {};

TEST_F(MusicBlockTest, MusicIsClippedBeforeTheVoicesAreAdded) {
    s3m::Module m = basic_module(16);
    m.instruments.push_back(flat_instrument(255, 60000));
    for (int c = 0; c < 16; ++c) cell(m, 0, 0, c) = note_cell(note(4, 0), 1, 64);
    ASSERT_EQ(load(m), 0);
    std::vector<int16_t> music = render(2000);
    // The sum is 520192, far beyond 16 bits, so the amount clipped off is large.
    EXPECT_EQ(music[1999], 32767);  // 16 x 32512 summed, then clipped

    const int32_t id = audio_test::put_sample(std::vector<int16_t>(30000, -16000));
    ASSERT_GE(id, 0);
    ASSERT_EQ(play_sound_full(id, kSoundLoop, 256, 256), 0);
    std::vector<int16_t> block(256);
    for (int i = 0; i < 4; ++i) mix_samples(block.data(), 256);  // past any de-click
    // Clipping first gives 16767. If the voice were added before the clip, 520192 - 16000 would
    // still clip to 32767.
    EXPECT_EQ(block[255], 32767 - 16000);
}

TEST_F(MusicBlockTest, PausedOrStoppedMusicRendersZeros) {
    s3m::Module m = basic_module(1);
    m.instruments.push_back(flat_instrument(255, 60000));
    cell(m, 0, 0, 0) = note_cell(note(4, 0), 1, 64);
    ASSERT_EQ(load(m), 0);
    std::string path = write_temp("paused.s3m", s3m::write_module(m));
    ASSERT_EQ(music_load(path.c_str()), 0);
    std::vector<int16_t> out = render(1000);
    // A module loaded from a file stays silent until music_start, and the same holds again once
    // music_free has dropped it.
    for (int16_t v : out) ASSERT_EQ(v, 0);
    music_start();
    out = render(1000);
    EXPECT_NE(out[999], 0);
    music_free();
    out = render(1000);
    for (int16_t v : out) ASSERT_EQ(v, 0);
}

}  // namespace
