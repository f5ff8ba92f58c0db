/*
 * Drives the emulated VGA through ports, video memory and BIOS mode calls, then compares what
 * comes back with the adapter's known behaviour. Time is virtual and counted in picoseconds: each
 * port access costs kStep, so a loop that polls the status port moves the clock it is waiting on.
 * retrace_starts turns that polling into a list of times, from which the timing tests derive
 * periods and pulse widths. ScanOutTest adds picture output on top of the same port cost and reads
 * finished frames back through machine_snapshot.
 */
#include <array>
#include <cstring>
#include <vector>

#include "machine_fixture.h"

namespace {

bool in_retrace() { return (read_port(0x3DA) & 0x08) != 0; }

// Machine times of the next `n` retrace starts, found by polling as a
// program would; the poll step is the port cost.
std::vector<MachineTime> retrace_starts(int n) {
    std::vector<MachineTime> starts;
    // A pulse already under way is let pass first; otherwise its middle would be recorded as a
    // start and the first interval would come out short.
    while (in_retrace()) {
    }
    while (static_cast<int>(starts.size()) < n) {
        while (!in_retrace()) {
        }
        // The time is read just after the poll that saw the bit, so a start can be late by about
        // one port access.
        starts.push_back(machine_now());
        while (in_retrace()) {
        }
    }
    return starts;
}

class VgaTest : public VirtualMachineTest {
protected:
    // With a cost per access the polling loops reach the next edge by themselves; the value also
    // sets how finely edges are timed.
    void configure(MachineConfig& config) override { config.port_cost = kStep; }
    static constexpr MachineTime kStep = 100'000;  // 0.1 us per port access
};

TEST_F(VgaTest, DacWritesAndReadsAutoIncrementBySixBitEntries) {
    const uint64_t writes_before = vga_dac_write_count();
    write_port(0x3C8, 10);
    for (uint8_t v : {0xFF, 0x40, 0x3F, 1, 2, 3}) write_port(0x3C9, v);
    // Seven, because the index write counts along with the six data writes.
    EXPECT_EQ(vga_dac_write_count() - writes_before, 7u);
    const DacEntry e10 = vga_dac_entry(10);
    const DacEntry e11 = vga_dac_entry(11);
    // Only the low six bits are kept: 0xFF becomes 63 and 0x40 becomes 0.
    EXPECT_EQ((std::array<int, 6>{e10.red, e10.green, e10.blue, e11.red, e11.green, e11.blue}),
              (std::array<int, 6>{63, 0, 63, 1, 2, 3}));

    write_port(0x3C7, 10);
    std::array<int, 6> back{};
    for (int& b : back) b = read_port(0x3C9);
    EXPECT_EQ(back, (std::array<int, 6>{63, 0, 63, 1, 2, 3}));

    // The index wraps from entry 255 to entry 0, and a new index restarts
    // at the red component.
    write_port(0x3C8, 255);
    // Leaves entry 255 with two of its three components sent. If the next index write did not
    // restart at red, the 4 would land in blue.
    for (uint8_t v : {7, 8}) write_port(0x3C9, v);
    write_port(0x3C8, 255);
    for (uint8_t v : {4, 5, 6, 9}) write_port(0x3C9, v);
    EXPECT_EQ(vga_dac_entry(255).red, 4);
    EXPECT_EQ(vga_dac_entry(255).blue, 6);
    EXPECT_EQ(vga_dac_entry(0).red, 9);
}

TEST_F(VgaTest, ModeThirteenClearsVideoMemoryAndLoadsTheDefaultPalette) {
    // All 64 KB are dirtied, not just the 64000 visible bytes, so the clear must reach the end of
    // the segment.
    std::memset(video_memory(), 0x55, 65536);
    // Entry 40 gets a wrong red, which the mode set has to replace with the 63 in the table below.
    write_port(0x3C8, 40);
    write_port(0x3C9, 1);
    bios_set_video_mode(0x13);
    EXPECT_EQ(machine_video_mode(), 0x13);
    EXPECT_EQ(*linear_pointer(0x449), 0x13);
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(video_memory()[i], 0) << i;
    struct Entry {
        int index;
        DacEntry rgb;
    };
    const Entry expected[] = {
        {0, {0, 0, 0}},     {1, {0, 0, 42}},     {6, {42, 21, 0}},   {7, {42, 42, 42}},
        {8, {21, 21, 21}},  {15, {63, 63, 63}},  {16, {0, 0, 0}},    {23, {24, 24, 24}},
        {31, {63, 63, 63}}, {32, {0, 0, 63}},    {36, {63, 0, 63}},  {40, {63, 0, 0}},
        {44, {63, 63, 0}},  {48, {0, 63, 0}},    {52, {0, 63, 63}},  {56, {31, 31, 63}},
        {104, {0, 0, 28}},  {112, {28, 0, 0}},   {176, {0, 0, 16}},  {247, {11, 12, 16}},
        {248, {0, 0, 0}},   {255, {0, 0, 0}},
    };
    for (const Entry& e : expected) {
        const DacEntry got = vga_dac_entry(e.index);
        EXPECT_EQ((std::array<int, 3>{got.red, got.green, got.blue}),
                  (std::array<int, 3>{e.rgb.red, e.rgb.green, e.rgb.blue}))
            << "entry " << e.index;
    }
    bios_set_video_mode(0x03);
    EXPECT_EQ(machine_video_mode(), 0x03);
    // A blank text cell is a space followed by attribute 7, light grey on black.
    EXPECT_EQ(*linear_pointer(0xB8000), ' ');
    EXPECT_EQ(*linear_pointer(0xB8001), 0x07);
}

// 449 lines of 800 dots at 25.175 MHz: 14.2681 ms (70.086 Hz), which the
// timer sees as 17024.6 counts, with a pulse of two lines.
TEST_F(VgaTest, RetraceComesEvery449LinesWithATwoLinePulse) {
    const std::vector<MachineTime> starts = retrace_starts(6);
    const double period_ps = 359200.0 / 25'175'000.0 * 1e12;
    for (size_t i = 1; i < starts.size(); ++i) {
        const double interval = static_cast<double>(starts[i] - starts[i - 1]);
        EXPECT_NEAR(interval, period_ps, 2.0 * kStep) << i;
        EXPECT_NEAR(interval * 1193182.0 / 1e12, 17024.6, 0.5);
    }
    // retrace_starts returned after a pulse had ended, so this wait finds a fresh rising edge and
    // the whole pulse is measured.
    while (!in_retrace()) {
    }
    const MachineTime rise = machine_now();
    while (in_retrace()) {
    }
    // Picoseconds to dots to lines: two lines are 1600 dots, about 63.6 us or some 636 polls.
    const double pulse_lines = static_cast<double>(machine_now() - rise) * 25'175'000.0 / 1e12 / 800.0;
    EXPECT_NEAR(pulse_lines, 2.0, 0.01);
    // The first retrace of the machine begins at line 412 of its first frame.
    EXPECT_NEAR(static_cast<double>(starts[0] % static_cast<MachineTime>(period_ps)) * 25'175'000.0 / 1e12 / 800,
                412.0, 0.01);
}

TEST_F(VgaTest, ScriptedIntervalsFollowTheNextRetraceThenTheNominalPeriodResumes) {
    const uint32_t script[] = {17045, 16990, 19000};
    vga_script_retrace_intervals(script, 3);
    const std::vector<MachineTime> starts = retrace_starts(6);
    const double counts_per_ps = 1193182.0 / 1e12;
    // Script entry i is the distance from start i to start i + 1, so the first retrace after the
    // call is the anchor and has no scripted interval of its own.
    for (size_t i = 0; i < 3; ++i) {
        const double interval = static_cast<double>(starts[i + 1] - starts[i]) * counts_per_ps;
        EXPECT_NEAR(interval, script[i], 1.0) << i;
    }
    // Starts 0 to 3 bound the three scripted intervals; 3 to 4 is the first nominal one.
    for (size_t i = 4; i < starts.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(starts[i] - starts[i - 1]) * counts_per_ps, 17024.6, 0.5);
    }
}

TEST_F(VgaTest, SuppressedRetracesNeverShowUntilLifted) {
    vga_suppress_retraces(true);
    // 50 ms spans more than three nominal periods.
    const MachineTime until = machine_now() + 50 * 1'000'000'000ull;
    bool seen = false;
    while (machine_now() < until) seen = seen || in_retrace();
    EXPECT_FALSE(seen);
    const uint64_t retraces = machine_stats().retraces;
    vga_suppress_retraces(false);
    const std::vector<MachineTime> starts = retrace_starts(2);
    // One period is about 14.27 ms, so the first retrace must come within 15 ms of the lifting.
    EXPECT_LE(starts[0] - until, 15 * 1'000'000'000ull);
    EXPECT_EQ(machine_stats().retraces, retraces + 2);
}

class ScanOutTest : public VgaTest {
protected:
    void configure(MachineConfig& config) override {
        // The base call keeps the port cost; without it this fixture would lose kStep.
        VgaTest::configure(config);
        config.scan_out = true;
    }
};

TEST_F(ScanOutTest, PictureIsVideoMemoryThroughTheDacWidenedToEightBits) {
    // The filler is neither black nor an expected colour, so bytes the snapshot leaves unwritten
    // show up in the pixel checks.
    std::vector<uint8_t> rgb(320 * 200 * 3, 0xEE);
    uint64_t serial = 0;
    bios_set_video_mode(0x13);
    EXPECT_FALSE(machine_snapshot(rgb.data(), &serial));  // no retrace yet

    video_memory()[2 * 320 + 3] = 5;
    video_memory()[199 * 320 + 319] = 6;
    write_port(0x3C8, 5);
    for (uint8_t v : {63, 32, 1, 0, 16, 48}) write_port(0x3C9, v);
    machine_run_for(30 * 1'000'000'000ull);
    ASSERT_TRUE(machine_snapshot(rgb.data(), &serial));
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &rgb[(y * 320 + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Six bits widen by repeating the top two at the bottom: 32 gives 128 + 2 = 130, 48 gives 192
    // + 3 = 195, and 63 reaches the full 255.
    EXPECT_EQ(pixel(3, 2), (std::array<int, 3>{255, 130, 4}));
    EXPECT_EQ(pixel(319, 199), (std::array<int, 3>{0, 65, 195}));
    EXPECT_EQ(pixel(0, 0), (std::array<int, 3>{0, 0, 0}));

    const uint64_t first = serial;
    machine_run_for(15 * 1'000'000'000ull);
    ASSERT_TRUE(machine_snapshot(rgb.data(), &serial));
    EXPECT_GT(serial, first);

    bios_set_video_mode(0x03);
    machine_run_for(15 * 1'000'000'000ull);
    ASSERT_TRUE(machine_snapshot(rgb.data(), &serial));
    // In text mode a snapshot still succeeds, but the pixel that was coloured is now black.
    EXPECT_EQ(pixel(3, 2), (std::array<int, 3>{0, 0, 0}));
}

}  // namespace
