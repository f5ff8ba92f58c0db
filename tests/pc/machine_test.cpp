/*
 * Drives the emulated PC through its public calls and checks interrupts, clock, keyboard, low
 * memory, ROM font, environment and program launch against exact machine times in picoseconds.
 * Tests install small handlers that append to file-level vectors or counters, then move time with
 * a halt, an idle call, a port access or machine_run_for, and compare what the handlers recorded.
 * That shared state outlives a test, so it is cleared before use. Calling machine_start again
 * begins a fresh machine, with its clock and statistics back at zero.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "machine_fixture.h"
#include "pc/device.h"

namespace {

std::vector<MachineTime> handled_at;
// Atomic because poll_shared_word spins on it; the tests that don't poll read handled_at instead.
std::atomic<uint32_t> handled{0};

void timer_handler() {
    handled_at.push_back(machine_now());
    handled.fetch_add(1);
    write_port(0x20, 0x20);
}

// Control word 0x30 selects channel 0, low byte then high byte, mode 0. The count loads on the PIT
// clock after the second byte, so the interrupt comes 1 + count ticks after the call.
void arm_one_shot(uint16_t count) {
    write_port(0x43, 0x30);
    write_port(0x40, static_cast<uint8_t>(count & 0xFF));
    write_port(0x40, static_cast<uint8_t>(count >> 8));
}

// Reads the BIOS tick count, a 32-bit value at 0040:006C, which the BIOS timer handler increments.
uint32_t bios_ticks() {
    uint32_t v;
    std::memcpy(&v, linear_pointer(0x46C), 4);
    return v;
}

class MachineTest : public VirtualMachineTest {
protected:
    void SetUp() override {
        VirtualMachineTest::SetUp();
        handled_at.clear();
        handled.store(0);
    }
};

TEST_F(MachineTest, HaltJumpsToTheNextInterrupt) {
    set_interrupt_vector(8, timer_handler);
    // Starting at an odd tick rather than zero shows that the deadline is relative to the write:
    // 777 + 1 + 5000 = tick 5778.
    run_to_pit_tick(777);
    disable_interrupts();
    arm_one_shot(5000);
    halt_until_interrupt();
    ASSERT_EQ(handled_at.size(), 1u);
    EXPECT_EQ(handled_at[0], ref_pit_tick_time(777 + 1 + 5000));
    EXPECT_EQ(machine_now(), handled_at[0]);
    EXPECT_TRUE(interrupts_enabled());
    EXPECT_EQ(machine_stats().halts, 1u);
}

// The request that comes between the caller's test and the halt still ends
// the halt, at once.
TEST_F(MachineTest, RequestPendingBeforeTheHaltEndsItAtOnce) {
    set_interrupt_vector(8, timer_handler);
    disable_interrupts();
    arm_one_shot(100);
    // The one-shot ran out at tick 101, but the interrupt flag is clear, so the request is still
    // waiting at tick 5000.
    run_to_pit_tick(5000);
    EXPECT_TRUE(handled_at.empty());
    const MachineTime before = machine_now();
    halt_until_interrupt();
    EXPECT_EQ(handled_at.size(), 1u);
    EXPECT_EQ(machine_now(), before);
}

TEST_F(MachineTest, HaltThatNothingCanEndGivesUp) {
    struct Case {
        bool timer_running;  // a periodic timer behind a mask
        MachineTime expected_end;
    };
    // Dot 329600 of a 25.175 MHz dot clock, rounded up to a whole picosecond: about 13.09 ms. With
    // the timer parked the halt returns there; with a masked timer still running it returns after
    // one full second.
    const MachineTime first_retrace = (329600ull * 1'000'000'000'000ull + 25'174'999) / 25'175'000;
    const Case cases[] = {{false, first_retrace}, {true, 1'000'000'000'000ull}};
    for (const Case& c : cases) {
        machine_start(MachineConfig{.port_cost = 0});
        if (!c.timer_running) write_port(0x43, 0x30);  // waits for a count forever
        write_port(0x21, 0xFF);
        write_port(0xA1, 0xFF);
        halt_until_interrupt();
        EXPECT_EQ(machine_now(), c.expected_end) << c.timer_running;
        EXPECT_EQ(machine_stats().interrupts, 0u);
    }
}

TEST_F(MachineTest, IdleCallWaitsForOneEventOnly) {
    write_port(0x43, 0x34);  // rate generator, 1000 counts
    write_port(0x40, 0xE8);
    write_port(0x40, 0x03);
    release_time_slice();
    // The count loads at tick 1, so the periods end at 1001 and 2001. A call that waited for more
    // than one event would overshoot these.
    EXPECT_EQ(machine_now(), ref_pit_tick_time(1001));
    release_time_slice();
    EXPECT_EQ(machine_now(), ref_pit_tick_time(2001));
    EXPECT_EQ(machine_stats().idle_calls, 2u);
    EXPECT_EQ(machine_stats().interrupts, 2u);  // the BIOS handler took both
}

class PortCostTest : public MachineTest {
protected:
    void configure(MachineConfig& config) override { config.port_cost = 1'000'000; }
};

// A loop that only re-reads a shared word still lets machine time pass and
// sees what the interrupt wrote.
TEST_F(PortCostTest, PollingASharedWordLetsTheInterruptIn) {
    set_interrupt_vector(8, timer_handler);
    arm_one_shot(1000);
    // The writes in arm_one_shot have already cost machine time, so the load tick is taken from
    // the present time, not from zero.
    const MachineTime due = ref_pit_tick_time(ref_pit_ticks_at(machine_now()) + 1 + 1000);
    uint32_t polls = 0;
    while (poll_shared_word(handled) == 0) ++polls;
    ASSERT_EQ(handled_at.size(), 1u);
    EXPECT_GE(handled_at[0], due);
    // Time moves one microsecond per poll, so the interrupt can be late by less than one poll.
    EXPECT_LT(handled_at[0], due + 1'000'000);
    // 1000 counts last 838.1 microseconds, hence about 838 polls.
    EXPECT_NEAR(polls, 1000 * 1e6 / 1193182.0, 2);
}

TEST_F(PortCostTest, EveryPortAccessCostsTheConfiguredTime) {
    const MachineTime t0 = machine_now();
    for (int i = 0; i < 10; ++i) (void)read_port(0x80);
    write_port(0x80, 0);
    EXPECT_EQ(machine_now() - t0, 11'000'000u);
}

// The same program gives the same interrupts at the same machine times.
std::vector<MachineTime> scripted_run() {
    // The default configuration is used because the retrace loops below end only if port reads
    // take machine time.
    machine_start(MachineConfig{});
    handled_at.clear();
    set_interrupt_vector(8, timer_handler);
    write_port(0x43, 0x34);
    write_port(0x40, 0xA9);  // 1193 counts, about 1 kHz
    write_port(0x40, 0x04);
    machine_key_event(0x1E);
    machine_key_event(0x9E);
    int retraces = 0;
    while (retraces < 20) {
        // Waits out a retrace already in progress, so that the next loop finds the start of a new
        // one and none is counted twice.
        while (read_port(0x3DA) & 0x08) {
        }
        while (!(read_port(0x3DA) & 0x08)) {
        }
        ++retraces;
        // With the flag clear, a request arriving before the halt stays pending and ends it; the
        // halt sets the flag again.
        disable_interrupts();
        halt_until_interrupt();
        release_time_slice();
    }
    std::vector<MachineTime> times = handled_at;
    // The end time catches runs that differ only after their last interrupt.
    times.push_back(machine_now());
    return times;
}

TEST_F(MachineTest, VirtualClockRunsAreReproducible) {
    const std::vector<MachineTime> first = scripted_run();
    const std::vector<MachineTime> second = scripted_run();
    EXPECT_GT(first.size(), 250u);
    EXPECT_EQ(first, second);
}

TEST_F(MachineTest, BiosTimerCountsAtEighteenPointTwoHertz) {
    machine_run_for(1'000'000'000'000ull);
    EXPECT_EQ(bios_ticks(), 18u);  // 1193182 / 65536 = 18.2
    machine_run_for(9'000'000'000'000ull);
    // Ten seconds in all give 182.07 periods. Losing the fraction between the two runs would give
    // 18 + 163 = 181.
    EXPECT_EQ(bios_ticks(), 182u);
}

std::vector<uint8_t> codes_seen;

void keyboard_handler() {
    // Reading port 0x60 takes the code from the controller, which lets the next one through.
    codes_seen.push_back(read_port(0x60));
    write_port(0x20, 0x20);
}

TEST_F(MachineTest, HostKeysArriveAsScanCodesOneInterruptEach) {
    codes_seen.clear();
    set_interrupt_vector(9, keyboard_handler);
    machine_key_event(0x1E);
    machine_key_event(0x9E);
    machine_press_escape();
    (void)read_port(0x64);
    EXPECT_EQ(codes_seen, (std::vector<uint8_t>{0x1E, 0x9E, 0x01, 0x81}));
    EXPECT_EQ(machine_stats().interrupts, 4u);
    // Bit 0 of the status port means a code is waiting; it must be clear once all four are read.
    EXPECT_EQ(read_port(0x64) & 0x01, 0);

    // The BIOS handler takes the codes off the controller just the same.
    machine_start(MachineConfig{.port_cost = 0});
    machine_press_escape();
    (void)read_port(0x64);
    EXPECT_EQ(machine_stats().interrupts, 2u);
    EXPECT_EQ(read_port(0x64) & 0x01, 0);
}

// Must be filled before chaining_handler is installed, since the handler jumps through it on its
// first interrupt.
InterruptVector saved_timer;
uint32_t own_ticks = 0;

void chaining_handler() {
    ++own_ticks;
    chain_interrupt(saved_timer);  // the BIOS counts and acknowledges
}

TEST_F(MachineTest, ChainedHandlerRunsInTheSameInterrupt) {
    own_ticks = 0;
    saved_timer = get_interrupt_vector(8);
    EXPECT_NE(saved_timer.handler, nullptr);
    EXPECT_NE(saved_timer.selector, 0);
    set_interrupt_vector(8, chaining_handler);
    machine_run_for(1'000'000'000'000ull);
    EXPECT_EQ(own_ticks, 18u);
    EXPECT_EQ(bios_ticks(), 18u);
    set_interrupt_vector(8, saved_timer);
    EXPECT_EQ(get_interrupt_vector(8).offset, saved_timer.offset);
}

// Sizes and segments count 16-byte paragraphs: a takes 0x1000 to 0x10FF, b takes 0x1100 to 0x12FF,
// and the next free segment is 0x1300.
TEST_F(MachineTest, LowMemoryBlocksAreFirstFit) {
    LowMemoryBlock a, b, c, d;
    ASSERT_TRUE(alloc_low_memory(0x100, &a));
    ASSERT_TRUE(alloc_low_memory(0x200, &b));
    EXPECT_EQ(a.segment, 0x1000);
    EXPECT_EQ(b.segment, 0x1100);
    EXPECT_NE(a.selector, 0);
    EXPECT_NE(a.selector, b.selector);
    free_low_memory(a.selector);
    ASSERT_TRUE(alloc_low_memory(0x80, &c));  // fits the hole left by a
    EXPECT_EQ(c.segment, 0x1000);
    ASSERT_TRUE(alloc_low_memory(0x81, &d));  // does not: goes after b
    EXPECT_EQ(d.segment, 0x1300);
    EXPECT_FALSE(alloc_low_memory(0, &a));
    LowMemoryBlock big;
    EXPECT_FALSE(alloc_low_memory(0x9000, &big));
    free_low_memory(b.selector);
    free_low_memory(c.selector);
    free_low_memory(d.selector);
    // Succeeds only if the freed blocks join into one free range again.
    ASSERT_TRUE(alloc_low_memory(0x9000, &big));  // all of 0x10000..0x9FFFF
    EXPECT_EQ(big.segment, 0x1000);
    EXPECT_FALSE(alloc_low_memory(1, &a));
    // The block is memory a device can reach by physical address.
    linear_pointer(big.segment * 16u)[5] = 0x5A;
    EXPECT_EQ(physical_memory()[0x10005], 0x5A);
}

TEST(MachineStartTest, RomCharacterSetComesFromTheConfiguration) {
    std::vector<uint8_t> font(256 * 8);
    // Byte 1024 of this pattern is 1024 * 7 + 1 = 7169, or 1 in eight bits, so copying past glyph
    // 127 would show up as a nonzero byte.
    for (size_t i = 0; i < font.size(); ++i) font[i] = static_cast<uint8_t>(i * 7 + 1);
    machine_start(MachineConfig{.rom_font_8x8 = font.data()});
    EXPECT_EQ(std::memcmp(linear_pointer(0xFFA6E), font.data(), 128 * 8), 0);
    EXPECT_EQ(linear_pointer(0xFFA6E + 128 * 8)[0], 0);  // only the first 128 glyphs
    machine_start(MachineConfig{});
    for (int i = 0; i < 128 * 8; ++i) ASSERT_EQ(linear_pointer(0xFFA6E)[i], 0);
    EXPECT_EQ(linear_pointer(0x110000), nullptr);
    machine_stop();
}

TEST(MachineStartTest, PresentsItsSoundCardWhenTheHostHasNone) {
    unsetenv("BLASTER");
    machine_start(MachineConfig{});
    ASSERT_NE(std::getenv("BLASTER"), nullptr);
    EXPECT_STREQ(std::getenv("BLASTER"), "A220 I5 D1 H5 T6");
    // The last argument overwrites the value the first start put there; the second start must then
    // leave it alone.
    setenv("BLASTER", "A240 I10 D3", 1);
    machine_start(MachineConfig{});
    EXPECT_STREQ(std::getenv("BLASTER"), "A240 I10 D3");
    machine_stop();
    unsetenv("BLASTER");
}

// A device on the bus: answers port 0x2F0 and raises line 5 at a set time.
class AlarmDevice : public Device {
public:
    bool owns_port(uint16_t port) const override { return port == 0x2F0; }
    uint8_t read(uint16_t, MachineTime) override { return last_; }
    void write(uint16_t, uint8_t value, MachineTime now) override {
        last_ = value;
        alarm_ = now + value * 1'000'000ull;  // value microseconds from now
    }
    // Clearing the alarm after raising the line makes it fire once, and next_event then reports
    // nothing more to wait for.
    void advance(MachineTime now) override {
        if (now >= alarm_) {
            pic_raise_irq(5);
            alarm_ = kNever;
        }
    }
    MachineTime next_event(MachineTime) const override { return alarm_; }

private:
    uint8_t last_ = 0;
    MachineTime alarm_ = kNever;
};

void alarm_handler() {
    handled_at.push_back(machine_now());
    write_port(0x20, 0x20);
}

// A device of the test's answers its ports and interrupts the halt at its
// event; the machine drops it at the end and the next one has none.
TEST(AttachedDeviceTest, AnswersItsPortsAndEventsUntilTheMachineStops) {
    // Declared before the machine starts, so it outlives the machine that holds its address.
    AlarmDevice alarm;
    machine_start(MachineConfig{.port_cost = 0});
    machine_attach_device(&alarm);
    handled_at.clear();
    set_interrupt_vector(0x0D, alarm_handler);
    write_port(0x21, 0xD8);  // open line 5
    write_port(0x43, 0x30);  // and keep the timer quiet
    write_port(0x2F0, 200);
    EXPECT_EQ(read_port(0x2F0), 200);
    halt_until_interrupt();
    ASSERT_EQ(handled_at.size(), 1u);
    EXPECT_EQ(handled_at[0], 200'000'000u);
    machine_stop();
    machine_start(MachineConfig{});
    EXPECT_EQ(read_port(0x2F0), 0xFF);  // no device answers now
    machine_stop();
}

int exiting_show(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "/X") dos_exit(7);
    return 3;
}

TEST(MachineLaunchTest, TheShowsExitCodeComesBack) {
    char name[] = "amour";
    char option[] = "/X";
    char* with_exit[] = {name, option, nullptr};
    char* plain[] = {name, nullptr};
    machine_start(MachineConfig{});
    machine_launch(exiting_show, 2, with_exit);
    // A result of 3 here would mean dos_exit had returned into the show.
    EXPECT_EQ(machine_join(), 7);
    EXPECT_TRUE(machine_finished());
    machine_launch(exiting_show, 1, plain);
    EXPECT_EQ(machine_join(), 3);
    machine_stop();
}

}  // namespace
