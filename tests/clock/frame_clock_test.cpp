// Calibration against the retrace, the late-interrupt arithmetic, the fallback
// clock, the idle wait and the keyboard interrupt, on the virtual PIT and VGA.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "clock/frame_clock.h"
#include "clock_fixture.h"

namespace {

class FrameClockTest : public ClockMachineTest {
protected:
    void SetUp() override { start_machine(50'000); }
    void TearDown() override {
        if (started_) stop_frame_clock();
        set_idle_enabled(1);
        ClockMachineTest::TearDown();
    }
    // The nine measured intervals, then the interval to the arming edge and
    // any that follow.
    void start_with_intervals(const std::vector<uint32_t>& intervals) {
        vga_script_retrace_intervals(intervals.data(), intervals.size());
        start_frame_clock();
        started_ = true;
    }
    static uint16_t pit0_count() {
        write_port(0x43, 0x00);
        uint8_t lo = read_port(0x40);
        uint8_t hi = read_port(0x40);
        return static_cast<uint16_t>(lo | hi << 8);
    }
    bool started_ = false;
};

std::vector<uint32_t> repeated(uint32_t value, size_t n) { return std::vector<uint32_t>(n, value); }

TEST_F(FrameClockTest, CalibrationLocksOnlyOnPlausibleAgreeingIntervals) {
    struct Case {
        const char* name;
        std::vector<uint32_t> nine;
        uint32_t locked;
        uint32_t period;
    };
    const std::vector<Case> cases = {
        {"17045 +- 10", {17045, 17040, 17050, 17055, 17035, 17045, 17046, 17044, 17045}, 1, 17045},
        {"six agree", {17045, 17045, 17200, 17045, 17300, 17045, 16800, 17045, 17045}, 1, 17045},
        {"five agree", {17045, 16700, 17200, 17045, 17300, 17045, 16800, 17045, 17045}, 0, 0},
        {"median 12968", repeated(12968, 9), 0, 0},
        {"median 12969", repeated(12969, 9), 1, 12969},
        {"median 19886", repeated(19886, 9), 1, 19886},
        {"median 19887", repeated(19887, 9), 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> script = c.nine;
        script.push_back(17045);
        start_with_intervals(script);
        EXPECT_EQ(clock_locked(), c.locked) << c.name;
        if (c.locked) {
            EXPECT_EQ(retrace_period(), c.period) << c.name;
        }
        stop_frame_clock();
        started_ = false;
        machine_run_for(kPicosPerSecond / 10);
    }
}

TEST_F(FrameClockTest, LocksOnTheEmulatedRetraceByItself) {
    // At the ordinary cost of a port access polling adds a few counts of jitter.
    machine_stop();
    start_machine(MachineConfig{}.port_cost);
    start_frame_clock();
    started_ = true;
    ASSERT_EQ(clock_locked(), 1u);
    // 449 lines of 800 dots at 25.175 MHz, in 1.193182 MHz counts.
    EXPECT_NEAR(retrace_period(), 17025, 2);
    const uint32_t before = current_tick();
    const uint32_t missed = missed_retraces();
    machine_run_for(10 * kPicosPerSecond);
    EXPECT_NEAR(static_cast<double>(current_tick() - before), 700.86, 1.5);
    EXPECT_EQ(missed_retraces(), missed);
}

// A host pause (a stopped process, a suspended laptop) serves the timer
// interrupt more than 55 ms late, past what its 16-bit count can tell: the
// clock loses the retrace's phase, finds it again within a second, and from
// then on counts every retrace as it comes.
TEST_F(FrameClockTest, AfterALongPauseTheRetraceIsFoundAgain) {
    machine_stop();
    start_machine(MachineConfig{}.port_cost);
    start_frame_clock();
    started_ = true;
    ASSERT_EQ(clock_locked(), 1u);
    for (const uint32_t pause_ms : {60u, 100u, 1000u}) {
        disable_interrupts();
        machine_run_for(pause_ms * (kPicosPerSecond / 1000));
        enable_interrupts();
        machine_run_for(kPicosPerSecond);
        const uint32_t before = current_tick();
        const uint32_t missed = missed_retraces();
        const uint64_t retraces = machine_stats().retraces;
        machine_run_for(10 * kPicosPerSecond);
        EXPECT_EQ(missed_retraces() - missed, 0u) << pause_ms << " ms";
        EXPECT_NEAR(static_cast<double>(current_tick() - before),
                    static_cast<double>(machine_stats().retraces - retraces), 1.0)
            << pause_ms << " ms";
    }
}

TEST_F(FrameClockTest, FrameRateFromThePeriod) {
    start_with_intervals(repeated(17045, 10));
    EXPECT_EQ(frame_rate_millihertz(), 70001u);
    stop_frame_clock();
    start_with_intervals(repeated(17025, 10));
    EXPECT_EQ(frame_rate_millihertz(), 70083u);
    stop_frame_clock();
    started_ = false;
    EXPECT_EQ(frame_rate_millihertz(), 70001u);
}

TEST_F(FrameClockTest, WithoutRetraceFallsBackToPeriodicTimer) {
    vga_suppress_retraces(true);
    start_frame_clock();
    started_ = true;
    EXPECT_EQ(clock_locked(), 0u);
    int hook_calls = 0;
    static int* calls = nullptr;
    calls = &hook_calls;
    set_frame_hook([] { ++*calls; });
    const uint32_t before = current_tick();
    machine_run_for(kPicosPerSecond);
    // Divisor 17045: 70.0018 Hz, and no frame hook in the fallback.
    EXPECT_NEAR(static_cast<double>(current_tick() - before), 70.0, 1.0);
    EXPECT_EQ(hook_calls, 0);
    set_frame_hook(nullptr);
    vga_suppress_retraces(false);
}

// Serves the first timer interrupt `late` counts after it fired.
struct LateCase { const char* name; uint32_t late; uint32_t retrace_delay; uint32_t ticks;
                  uint32_t missed; uint32_t rearm; };

TEST_F(FrameClockTest, LateInterruptsResynchroniseByCalculation) {
    const LateCase cases[] = {
        {"2000 late", 2000, 0, 1, 1, 15000},
        {"17300 late", 17300, 0, 2, 1, 16700},
        {"600 late, retrace at 700", 600, 188, 1, 0, 17000 - 512},
    };
    for (const LateCase& c : cases) {
        std::vector<uint32_t> script = repeated(17000, 10);
        script.push_back(17000 + c.retrace_delay);  // the retrace the first interrupt waits for
        script.push_back(17000);
        start_with_intervals(script);
        ASSERT_EQ(clock_locked(), 1u) << c.name;
        disable_interrupts();
        const uint32_t remaining = pit0_count();
        machine_run_for(pit_counts_to_ps(remaining + c.late) + pit_counts_to_ps(1) / 2);
        const uint32_t ticks = current_tick();
        const uint32_t missed = missed_retraces();
        enable_interrupts();
        const uint32_t rearmed = pit0_count();
        EXPECT_EQ(current_tick() - ticks, c.ticks) << c.name;
        EXPECT_EQ(missed_retraces() - missed, c.missed) << c.name;
        EXPECT_LE(rearmed, c.rearm) << c.name;
        EXPECT_GE(rearmed + 40, c.rearm) << c.name;
        stop_frame_clock();
        started_ = false;
        machine_run_for(kPicosPerSecond / 10);
    }
}

TEST_F(FrameClockTest, BiosTickKeepsItsAverageRate) {
    start_frame_clock();
    started_ = true;
    auto bios_ticks = [] {
        const uint8_t* p = linear_pointer(0x46C);
        return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
    };
    const uint32_t before = bios_ticks();
    machine_run_for(10 * kPicosPerSecond);
    EXPECT_NEAR(static_cast<double>(bios_ticks() - before), 182.065, 1.5);
}

TEST_F(FrameClockTest, IdleWaitUsesTheIdleCallAndNoidleSpins) {
    start_frame_clock();
    started_ = true;
    MachineStats before = machine_stats();
    wait_tick_change(current_tick());
    MachineStats after = machine_stats();
    // The machine runs the program at ring 3: the idle call, never a halt.
    EXPECT_GT(after.idle_calls, before.idle_calls);
    EXPECT_EQ(after.halts, before.halts);

    set_idle_enabled(0);
    before = machine_stats();
    for (int i = 0; i < 3; ++i) wait_tick_change(current_tick());
    after = machine_stats();
    EXPECT_EQ(after.idle_calls, before.idle_calls);
    EXPECT_EQ(after.halts, before.halts);
}

TEST_F(FrameClockTest, EscapeMakeCodeSetsQuitAndBreakCodeDoesNot) {
    install_keyboard_handler();
    machine_key_event(0x81);
    machine_key_event(0x1C);
    machine_run_for(kPicosPerSecond / 100);
    EXPECT_EQ(quit_requested.load(), 0u);
    machine_key_event(0x01);
    machine_run_for(kPicosPerSecond / 100);
    EXPECT_EQ(quit_requested.load(), 1u);
    machine_key_event(0x81);
    machine_run_for(kPicosPerSecond / 100);
    EXPECT_EQ(quit_requested.load(), 1u);
    remove_keyboard_handler();
}

// On the real clock the timer's handler idles on the device thread until
// shortly before the retrace, and the host's pauses are forgiven: once
// locked, the clock counts the retraces as they come, late or not. A
// systematic fault (an idle that sleeps past the 64 us pulse, say) would miss
// nearly every one. Calibration polls on the CPU thread, whose stops are not
// forgiven: on a saturated host it may fall back to the plain timer, whose
// interrupts a host that holds the device thread up longer than a period
// loses, as a PC loses them.
TEST(FrameClockOnTheRealClock, CountsTheRetracesOrFallsBackToTheTimer) {
    MachineConfig config;
    config.clock = ClockKind::real;
    config.sound_card = false;
    machine_start(config);
    bios_set_video_mode(0x13);
    start_frame_clock();
    for (int attempt = 0; attempt < 10 && !clock_locked(); ++attempt) restart_frame_clock();
    const bool locked = clock_locked();
    if (locked) {
        EXPECT_NEAR(retrace_period(), 17025, 3);
    }
    const uint32_t before = current_tick();
    const uint32_t missed = missed_retraces();
    const uint64_t from = host_monotonic_ns();
    while (current_tick() - before < 70) wait_tick_change(current_tick());
    const double seconds = static_cast<double>(host_monotonic_ns() - from) / 1e9;
    stop_frame_clock();
    machine_stop();
    // 70 ticks take a second of machine time, which is the host's less at
    // most the lag the timeline allows.
    EXPECT_GT(seconds, 0.9);
    if (locked) {
        EXPECT_LT(missed_retraces() - missed, 20u);
        EXPECT_LT(seconds, 1.2);
    } else {
        std::printf("the host is too busy to calibrate against the retrace: the plain timer was measured\n");
    }
}

TEST(TickArithmetic, WrapsModulo2To32) {
    EXPECT_EQ(ticks_between(0xFFFFFFF0u, 0x10u), 0x20u);
    EXPECT_EQ(ticks_to_ms(ticks_between(0, 69)), 985u);
    EXPECT_EQ(ticks_to_ms(ticks_between(0xFFFFFFFFu, 69)), 1000u);
    // Both conversions truncate and keep to 32 bits, as the scenes' arithmetic does.
    EXPECT_EQ(ticks_to_ms(5'000'000), 705'032'704u / 70u);
    EXPECT_EQ(ms_to_ticks(14), 0u);
    EXPECT_EQ(ms_to_ticks(15), 1u);
    EXPECT_EQ(ms_to_ticks(1000), 70u);
    EXPECT_EQ(ms_to_ticks(70'000'000), 4'900'000'000u % (1ull << 32) / 1000u);
}

}  // namespace
