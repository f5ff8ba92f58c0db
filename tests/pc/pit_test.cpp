#include <vector>

#include "machine_fixture.h"
#include "pc/timebase.h"

namespace {

std::vector<MachineTime> irq0_times;

void counting_timer_handler() {
    irq0_times.push_back(machine_now());
    write_port(0x20, 0x20);
}

void program(int channel, int mode, uint32_t count) {
    write_port(0x43, static_cast<uint8_t>((channel << 6) | 0x30 | (mode << 1)));
    write_port(static_cast<uint16_t>(0x40 + channel), static_cast<uint8_t>(count & 0xFF));
    write_port(static_cast<uint16_t>(0x40 + channel), static_cast<uint8_t>((count >> 8) & 0xFF));
}

uint16_t latched_count(int channel) {
    write_port(0x43, static_cast<uint8_t>(channel << 6));
    const uint8_t lo = read_port(static_cast<uint16_t>(0x40 + channel));
    const uint8_t hi = read_port(static_cast<uint16_t>(0x40 + channel));
    return static_cast<uint16_t>(lo | (hi << 8));
}

class PitTest : public VirtualMachineTest {
protected:
    void SetUp() override {
        VirtualMachineTest::SetUp();
        irq0_times.clear();
        set_interrupt_vector(8, counting_timer_handler);
    }
};

TEST(TimeBaseTest, ConversionsMatchExactArithmeticOverLongRuns) {
    const MachineTime times[] = {0, 1, 838'095, 838'096, 999'999'999'999, 1'000'000'000'000,
                                 3'600'000'000'000'000ull, 123'456'789'012'345'678ull,
                                 18'000'000'000'000'000'000ull};
    for (MachineTime t : times) {
        EXPECT_EQ(pit_ticks_at(t), ref_pit_ticks_at(t)) << t;
        const uint64_t dots = static_cast<uint64_t>(static_cast<unsigned __int128>(t) * 25'175'000 /
                                                    1'000'000'000'000ull);
        EXPECT_EQ(dots_at(t), dots) << t;
    }
    const uint64_t ticks[] = {0, 1, 1193181, 1193182, 1193183, 4'000'000'000'000ull, 15'000'000'000'000ull};
    for (uint64_t k : ticks) {
        EXPECT_EQ(pit_tick_time(k), ref_pit_tick_time(k)) << k;
        EXPECT_EQ(pit_ticks_at(pit_tick_time(k)), k);
        if (k > 0) {
            EXPECT_EQ(pit_ticks_at(pit_tick_time(k) - 1), k - 1);
        }
    }
}

// A one-shot loads its count on the clock after the write, counts down, and
// after the terminal count runs on through 0xFFFF: (65536 - value) & 0xFFFF
// is then the number of counts since the interrupt.
TEST_F(PitTest, OneShotCountsDownThroughZeroAndInterruptsOnce) {
    program(0, 0, 1000);
    struct Case {
        uint64_t tick;
        uint16_t value;
    };
    const Case cases[] = {{0, 1000}, {1, 1000}, {2, 999}, {1000, 1}, {1001, 0}, {1002, 0xFFFF},
                          {1001 + 300, static_cast<uint16_t>(65536 - 300)}, {1001 + 65536, 0}};
    for (const Case& c : cases) {
        run_to_pit_tick(c.tick);
        EXPECT_EQ(latched_count(0), c.value) << "tick " << c.tick;
        EXPECT_EQ(irq0_times.size(), c.tick >= 1001 ? 1u : 0u) << "tick " << c.tick;
    }
    ASSERT_EQ(irq0_times.size(), 1u);
    EXPECT_EQ(irq0_times[0], ref_pit_tick_time(1001));
}

TEST_F(PitTest, PeriodicModesInterruptOncePerPeriod) {
    struct Case {
        int mode;
        uint32_t written;
        uint64_t period;
    };
    const Case cases[] = {{2, 1000, 1000}, {3, 1000, 1000}, {3, 17045, 17045}, {2, 0, 65536}, {3, 1001, 1001}};
    for (const Case& c : cases) {
        machine_start(MachineConfig{.port_cost = 0});
        irq0_times.clear();
        set_interrupt_vector(8, counting_timer_handler);
        program(0, c.mode, c.written);
        run_to_pit_tick(10 * c.period + c.period / 2);
        ASSERT_EQ(irq0_times.size(), 10u) << "mode " << c.mode << " count " << c.written;
        EXPECT_EQ(irq0_times[0], ref_pit_tick_time(1 + c.period));
        EXPECT_EQ(irq0_times[9], ref_pit_tick_time(1 + 10 * c.period));
    }
}

TEST_F(PitTest, PeriodicCountersReloadAndModeThreeStepsByTwo) {
    struct Case {
        int mode;
        uint64_t counted;  // ticks since the count was loaded
        uint16_t value;
    };
    const Case cases[] = {
        {2, 0, 1000}, {2, 1, 999}, {2, 999, 1}, {2, 1000, 1000}, {2, 2500, 500},
        {3, 0, 1000}, {3, 1, 998}, {3, 499, 2}, {3, 500, 1000}, {3, 999, 2}, {3, 1000, 1000},
    };
    for (const Case& c : cases) {
        machine_start(MachineConfig{.port_cost = 0});
        program(0, c.mode, 1000);
        run_to_pit_tick(1 + c.counted);
        EXPECT_EQ(latched_count(0), c.value) << "mode " << c.mode << " after " << c.counted;
    }
}

TEST_F(PitTest, LatchHoldsTheValueUntilBothBytesAreRead) {
    program(0, 2, 0);  // counts 65536 .. 1
    run_to_pit_tick(101);
    write_port(0x43, 0x00);
    run_to_pit_tick(201);
    write_port(0x43, 0x00);  // ignored: the first latch has not been read
    run_to_pit_tick(500);
    const uint8_t lo = read_port(0x40);
    const uint8_t hi = read_port(0x40);
    EXPECT_EQ(lo | (hi << 8), 65536 - 100);
    // Without a latch the counter is read as it runs.
    const uint8_t live_lo = read_port(0x40);
    const uint8_t live_hi = read_port(0x40);
    EXPECT_EQ(live_lo | (live_hi << 8), 65536 - 499);
}

TEST_F(PitTest, EachChannelKeepsItsOwnByteOrder) {
    write_port(0x61, 0x01);  // gate channel 2 on
    program(0, 2, 0x1234);
    program(2, 2, 0xABCD);
    write_port(0x43, 0x00);
    write_port(0x43, 0x80);
    EXPECT_EQ(read_port(0x40), 0x34);  // channel 0, low byte
    EXPECT_EQ(read_port(0x42), 0xCD);  // channel 2, low byte
    EXPECT_EQ(read_port(0x40), 0x12);  // channel 0, high byte
    EXPECT_EQ(read_port(0x42), 0xAB);

    // Low-only and high-only access take a single byte as the whole count.
    write_port(0x43, 0x14);  // channel 0, low byte only, mode 2
    write_port(0x40, 0x64);
    write_port(0x43, 0x00);
    EXPECT_EQ(read_port(0x40), 0x64);
    write_port(0x43, 0x24);  // channel 0, high byte only, mode 2
    write_port(0x40, 0x02);
    write_port(0x43, 0x00);
    EXPECT_EQ(read_port(0x40), 0x02);
    run_to_pit_tick(pit_ticks_at(machine_now()) + 0x200 + 1);
    EXPECT_EQ(irq0_times.size(), 1u);  // a period of 0x200 counts
}

TEST_F(PitTest, OneShotWaitsForItsSecondByte) {
    write_port(0x43, 0x30);
    write_port(0x40, 100);
    run_to_pit_tick(1000);
    EXPECT_TRUE(irq0_times.empty());
    write_port(0x40, 0);
    run_to_pit_tick(1000 + 1 + 100);
    ASSERT_EQ(irq0_times.size(), 1u);
    EXPECT_EQ(irq0_times[0], ref_pit_tick_time(1101));
}

// Port 61h bit 0 gates channel 2: low holds the count, a rising gate reloads
// a rate generator. Bit 5 shows the channel's output.
TEST_F(PitTest, ChannelTwoFollowsItsGate) {
    write_port(0x61, 0x00);
    program(2, 2, 1000);
    run_to_pit_tick(500);
    EXPECT_EQ(latched_count(2), 1000);
    write_port(0x61, 0x01);  // gate rises at tick 500: reload on the next clock
    run_to_pit_tick(501 + 250);
    EXPECT_EQ(latched_count(2), 750);
    write_port(0x61, 0x00);  // held while low
    run_to_pit_tick(5000);
    EXPECT_EQ(latched_count(2), 750);
    EXPECT_EQ(read_port(0x61) & 0x01, 0);

    write_port(0x61, 0x01);
    program(2, 0, 100);  // one-shot: output low until the terminal count
    const uint64_t loaded = pit_ticks_at(machine_now()) + 1;
    run_to_pit_tick(loaded + 99);
    EXPECT_EQ(read_port(0x61) & 0x20, 0);
    run_to_pit_tick(loaded + 100);
    EXPECT_EQ(read_port(0x61) & 0x20, 0x20);
}

// The first byte of a new mode-0 count stops the counter where it is; the
// second loads the new count on the next clock.
TEST_F(PitTest, ModeZeroHoldsItsCountFromTheFirstByteOfANewOne) {
    program(0, 0, 5000);  // loads at tick 1
    run_to_pit_tick(1 + 1000);
    write_port(0x40, 0x34);  // tick 1001: counting stops at 4000
    EXPECT_EQ(latched_count(0), 4000);
    run_to_pit_tick(9000);  // well past the old terminal count
    EXPECT_EQ(latched_count(0), 4000);
    EXPECT_TRUE(irq0_times.empty());
    write_port(0x40, 0x12);  // tick 9000: 0x1234 loads at 9001
    run_to_pit_tick(9001 + 0x1234);
    ASSERT_EQ(irq0_times.size(), 1u);
    EXPECT_EQ(irq0_times[0], ref_pit_tick_time(9001 + 0x1234));
}

// In modes 2 and 3 a count written without a control word is loaded at the
// end of the current period: that period keeps the old length.
TEST_F(PitTest, PeriodicModesTakeANewCountAtTheNextPeriod) {
    for (int mode : {2, 3}) {
        irq0_times.clear();
        const uint64_t from = pit_ticks_at(machine_now()) + 1;
        program(0, mode, 1000);
        run_to_pit_tick(from + 300);
        write_port(0x40, 0xF4);  // 500: low byte, high byte
        write_port(0x40, 0x01);
        EXPECT_EQ(latched_count(0), mode == 2 ? 700 : 400) << mode;  // still the old period
        run_to_pit_tick(from + 1000 + 500 + 500);
        const std::vector<MachineTime> want = {ref_pit_tick_time(from + 1000), ref_pit_tick_time(from + 1500),
                                               ref_pit_tick_time(from + 2000)};
        EXPECT_EQ(irq0_times, want) << mode;
    }
}

// Read-back latches the status (output, null count, access, mode) and the
// count of the counters it names; the status reads first.
TEST_F(PitTest, ReadBackGivesStatusThenCount) {
    program(2, 2, 1000);
    write_port(0x61, 0x01);
    run_to_pit_tick(pit_ticks_at(machine_now()) + 10);
    const uint16_t before = latched_count(2);
    write_port(0x43, 0xC8);  // count and status of counter 2
    const uint8_t status = read_port(0x42);
    EXPECT_EQ(status, 0x80 | 0x30 | 2 << 1);  // output high, loaded, low then high, mode 2
    const uint16_t count = static_cast<uint16_t>(read_port(0x42) | read_port(0x42) << 8);
    EXPECT_EQ(count, before);
    write_port(0x43, 0x30);  // a one-shot control word on counter 0: null count, output low
    write_port(0x43, 0xE2);  // status only
    EXPECT_EQ(read_port(0x40), 0x40 | 0x30);
    write_port(0x40, 100);
    write_port(0x40, 0);
    run_to_pit_tick(pit_ticks_at(machine_now()) + 2);
    write_port(0x43, 0xE2);
    EXPECT_EQ(read_port(0x40), 0x30);  // loaded now
}

}  // namespace
