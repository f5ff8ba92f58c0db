// The changed-span rule of set_palette, the deferred flush, and the palette arithmetic.
#include <gtest/gtest.h>

#include <algorithm>

#include "../shell/machine_fixture.h"
#include "clock/frame_clock.h"
#include "video/palette.h"

namespace {

class PaletteTest : public VirtualMachineTest {
protected:
    void SetUp() override {
        VirtualMachineTest::SetUp();
        read_dac_palette(base_);
    }
    Palette base_{};
};

TEST_F(PaletteTest, EqualPaletteSendsNothing) {
    const uint64_t before = vga_dac_write_count();
    set_palette(current_palette());
    EXPECT_EQ(vga_dac_write_count(), before);
}

TEST_F(PaletteTest, OneChangedByteSendsItsWholeEntryOnly) {
    Palette p = current_palette();
    p[10 * 3 + 1] = static_cast<uint8_t>((p[10 * 3 + 1] + 7) & 63);
    const uint64_t before = vga_dac_write_count();
    set_palette(p);
    EXPECT_EQ(vga_dac_write_count() - before, 4u);  // index, then red, green, blue
    EXPECT_EQ(vga_dac_entry(10).green, p[31]);
    EXPECT_EQ(current_palette(), p);
}

TEST_F(PaletteTest, UnlockedClockWritesAtTheRetraceEdge) {
    ASSERT_EQ(clock_locked(), 0u);
    Palette p = current_palette();
    p[0] = static_cast<uint8_t>((p[0] + 1) & 63);
    const uint64_t retraces = machine_stats().retraces;
    set_palette(p);
    EXPECT_GT(machine_stats().retraces, retraces);
    EXPECT_NE(read_port(0x3DA) & 0x08, 0);  // still inside the retrace it waited for
    EXPECT_EQ(vga_dac_entry(0).red, p[0]);
}

class LockedPaletteTest : public PaletteTest {
protected:
    void SetUp() override {
        PaletteTest::SetUp();
        start_frame_clock();
        ASSERT_EQ(clock_locked(), 1u);
        set_frame_hook(flush_pending_palette);
        wait_tick_change(current_tick());  // just after a flush point
    }
    void TearDown() override {
        set_frame_hook(nullptr);
        stop_frame_clock();
        PaletteTest::TearDown();
    }
    // Entries first..last of p changed by `by`.
    static void change(Palette& p, int first, int last, int by) {
        for (int k = first * 3; k < (last + 1) * 3; ++k) p[k] = static_cast<uint8_t>((p[k] + by) & 63);
    }
    // The DAC after the next retrace holds every entry of p.
    static void expect_dac_after_the_retrace(const Palette& p) {
        wait_tick_change(current_tick());
        for (int e = 0; e < 256; ++e) {
            const DacEntry d = vga_dac_entry(e);
            ASSERT_EQ(d.red, p[e * 3]) << "entry " << e;
            ASSERT_EQ(d.green, p[e * 3 + 1]) << "entry " << e;
            ASSERT_EQ(d.blue, p[e * 3 + 2]) << "entry " << e;
        }
    }
};

// Two changes in one frame reach the DAC together at the retrace, as one
// span from the lowest changed entry to the highest, with the newest values
// everywhere in it, whether or not the second change covers the first.
TEST_F(LockedPaletteTest, TwoChangesInOneFrameMergeIntoOneFlushOfTheNewestValues) {
    struct Change {
        int first, last, by;
    };
    const struct {
        const char* name;
        Change first, second;
    } cases[] = {
        {"entry 5, then entry 200", {5, 5, 9}, {200, 200, 5}},
        {"entry 200, then entry 5", {200, 200, 5}, {5, 5, 9}},
        {"5 and 6, then 5 to 201", {5, 6, 9}, {5, 201, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Palette p = current_palette();
        change(p, c.first.first, c.first.last, c.first.by);
        set_palette(p);
        change(p, c.second.first, c.second.last, c.second.by);
        const uint64_t before = vga_dac_write_count();
        set_palette(p);
        EXPECT_EQ(vga_dac_write_count(), before) << "nothing reaches the DAC before the retrace";
        expect_dac_after_the_retrace(p);
        const int lowest = std::min(c.first.first, c.second.first);
        const int highest = std::max(c.first.last, c.second.last);
        EXPECT_EQ(vga_dac_write_count() - before, 1u + (highest - lowest + 1) * 3u);
    }
}

// What the DAC will hold at the retrace is what read_dac_palette reads, and
// a change after it keeps both.
TEST_F(LockedPaletteTest, ReadingTheDacSeesTheChangePendingForTheRetrace) {
    Palette p = current_palette();
    change(p, 5, 5, 9);
    set_palette(p);
    Palette read{};
    read_dac_palette(read);
    EXPECT_EQ(read, p);
    EXPECT_EQ(current_palette(), p);
    change(p, 200, 200, 5);
    set_palette(p);
    expect_dac_after_the_retrace(p);
}

TEST(PaletteArithmetic, ScaledAndBlendedValuesTruncate) {
    Palette from{}, to{}, out{};
    from[0] = 10; to[0] = 20;
    from[1] = 20; to[1] = 10;
    from[2] = 63; to[2] = 63;
    blend_palettes(out, from, to, 0.25f);
    EXPECT_EQ(out[0], 12);
    EXPECT_EQ(out[1], 17);
    EXPECT_EQ(out[2], 63);
    blend_palettes(out, from, to, 1.0f);
    EXPECT_EQ(out[0], 20);
    blend_palettes(from, from, to, 0.0f);  // output may alias an input
    EXPECT_EQ(from[0], 10);
}

TEST_F(PaletteTest, ScaledPaletteIsWhatTheDacGets) {
    Palette p{};
    p[0] = 63; p[1] = 1; p[2] = 40;
    set_palette_scaled(p, 0.5f);
    EXPECT_EQ(current_palette()[0], 31);
    EXPECT_EQ(current_palette()[1], 0);
    EXPECT_EQ(current_palette()[2], 20);
    set_palette_scaled(p, 0.0f);
    EXPECT_EQ(vga_dac_entry(0).red, 0);
}

TEST_F(PaletteTest, BuildersAndRotations) {
    Palette p{};
    build_grey_palette(p);
    EXPECT_EQ(p[255 * 3], 63);
    EXPECT_EQ(p[7 * 3 + 2], 1);
    build_red_ramp(p);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[128 * 3], 63);
    EXPECT_EQ(p[128 * 3 + 1], 63 * 128 / 255);
    build_hue_wheel(p);
    EXPECT_EQ(p[1 * 3], 63);        // hue 0: red
    EXPECT_EQ(p[1 * 3 + 1], 0);
    EXPECT_EQ(p[86 * 3 + 1], 63);   // hue 120: green
    EXPECT_EQ(p[86 * 3], 0);
    Palette r{};
    for (int k = 0; k < 768; ++k) r[k] = static_cast<uint8_t>(k / 3 & 63);
    Palette q = r;
    rotate_palette_down(q, 2, 4);
    EXPECT_EQ(q[2 * 3], r[3 * 3]);
    EXPECT_EQ(q[4 * 3], r[2 * 3]);
    rotate_palette_up(q, 2, 4);
    EXPECT_EQ(q, r);
}

}  // namespace
