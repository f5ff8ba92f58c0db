// The real clock: interrupts come from the device thread while the CPU
// thread halts, and never while it has them disabled; the sound card plays
// from memory while the CPU is parked; host pauses are taken out of machine
// time; and what the real-time front ends rely on: the primed host sound
// queue, the card's hand-over in whole intervals, the picture before the DAC
// and its 4:3 placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/audio_sink.h"
#include "pc/host_timeline.h"
#include "pc/machine.h"
#include "pc/machine_internal.h"
#include "pc/machine_testing.h"
#include "pc/pc.h"
#include "pc/sb16.h"
#include "pc/scan_out.h"

namespace {

std::atomic<uint32_t> fired{0};
std::atomic<bool> flag_clear_in_handler{false};
std::thread::id handler_thread;
std::vector<uint8_t> codes;

void timer_handler() {
    handler_thread = std::this_thread::get_id();
    flag_clear_in_handler.store(!interrupts_enabled());
    fired.fetch_add(1);
    write_port(0x20, 0x20);
}

void keyboard_handler() {
    codes.push_back(read_port(0x60));
    fired.fetch_add(1);
    write_port(0x20, 0x20);
}

void arm_one_shot(uint16_t count) {
    write_port(0x43, 0x30);
    write_port(0x40, static_cast<uint8_t>(count & 0xFF));
    write_port(0x40, static_cast<uint8_t>(count >> 8));
}

// Halts until the handlers have run `n` times, as the show's idle wait does.
void wait_for_handlers(uint32_t n) {
    for (;;) {
        disable_interrupts();
        if (fired.load() >= n) break;
        halt_until_interrupt();
    }
    enable_interrupts();
}

class RealClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        fired.store(0);
        MachineConfig config;
        config.clock = ClockKind::real;
        machine_start(config);
    }
    void TearDown() override { machine_stop(); }
};

TEST_F(RealClockTest, TimerInterruptRunsOnTheDeviceThreadWhileTheCpuHalts) {
    disable_interrupts();
    set_interrupt_vector(8, timer_handler);
    arm_one_shot(1193);  // about 1 ms
    wait_for_handlers(1);
    EXPECT_EQ(fired.load(), 1u);
    EXPECT_NE(handler_thread, std::this_thread::get_id());
    EXPECT_TRUE(flag_clear_in_handler.load());
    EXPECT_TRUE(interrupts_enabled());
    EXPECT_GE(machine_stats().interrupts, 1u);
}

TEST_F(RealClockTest, DisabledInterruptsHoldTheHandlerBack) {
    disable_interrupts();
    set_interrupt_vector(8, timer_handler);
    arm_one_shot(100);
    // Time goes on for the CPU while the interrupt waits for the flag.
    const MachineTime from = machine_now();
    while (machine_now() - from < 20 * kPicosPerSecond / 1000) read_port(0x61);
    EXPECT_EQ(fired.load(), 0u);  // long due, but the flag is clear
    enable_interrupts();
    wait_for_handlers(1);
    EXPECT_EQ(fired.load(), 1u);
}

// The viewer's pause: machine time stands still, no timer interrupt comes,
// and after the resume time goes on from where it stood, never faster than
// the host's (beyond the bounded catch-up).
TEST_F(RealClockTest, TheViewersPauseStopsMachineTimeAndResumesWhereItStood) {
    set_interrupt_vector(8, timer_handler);
    machine_run_for(20 * kPicosPerSecond / 1000);
    arm_one_shot(11932);  // 10 ms
    machine_set_paused(true);
    EXPECT_TRUE(machine_paused());
    const MachineTime stood = machine_now();
    const uint64_t fired_before = fired.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 50; ++i) (void)read_port(0x61);
    release_time_slice();  // returns after its guard: nothing runs
    EXPECT_EQ(machine_now(), stood);
    EXPECT_EQ(fired.load(), fired_before);

    const uint64_t resumed_ns = host_monotonic_ns();
    machine_set_paused(false);
    wait_for_handlers(static_cast<uint32_t>(fired_before) + 1);  // the timer's edge comes after all
    const MachineTime after = machine_now();
    EXPECT_GT(after, stood);
    EXPECT_LE(after - stood, (host_monotonic_ns() - resumed_ns + HostTimeline::kMostLagNs) * 1000);
    const MachineStats stats = machine_stats();
    EXPECT_EQ(stats.viewer_pauses, 1u);
    EXPECT_GE(stats.viewer_paused_ns, 100'000'000u);
}

// A timer handler that the host stops between two readings of channel 0:
// for 2 ms on purpose, and for as long as a busy host likes anywhere else.
std::atomic<uint32_t> counts_across_pause{0};
std::atomic<uint64_t> pause_ns{0};         // the sleep alone
std::atomic<uint64_t> between_reads_ns{0};  // from before the first reading to after the second

uint16_t read_count0() {
    write_port(0x43, 0x00);
    const uint8_t lo = read_port(0x40);
    return static_cast<uint16_t>(lo | (read_port(0x40) << 8));
}

void pausing_timer_handler() {
    const uint64_t first = host_monotonic_ns();
    const uint16_t before = read_count0();
    const uint64_t from = host_monotonic_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    pause_ns.store(host_monotonic_ns() - from);
    counts_across_pause.store((before - read_count0()) & 0xFFFFu);
    between_reads_ns.store(host_monotonic_ns() - first);
    fired.fetch_add(1);
    write_port(0x20, 0x20);
}

// What the machine saw of the pause, in ns.
uint64_t seen_of_pause_ns() { return counts_across_pause.load() * 1'000'000'000ull / 1193182; }

// The most the machine may see of the host's time between the two readings:
// whatever exceeds the most forgiven at one pause, plus the allowances of
// the readings between which the host ran. The host's time there includes
// the test's sleep and every stop a busy host adds.
uint64_t most_seen_of_pause_ns() {
    const uint64_t between = between_reads_ns.load();
    return (between > HostTimeline::kMostHeldNs ? between - HostTimeline::kMostHeldNs : 0) + 300'000;
}

TEST_F(RealClockTest, APauseOfTheHostInTheTimerHandlerIsTakenOutOfMachineTime) {
    disable_interrupts();
    set_interrupt_vector(8, pausing_timer_handler);
    arm_one_shot(1193);
    wait_for_handlers(1);  // the CPU halts: nobody reads the time meanwhile
    EXPECT_LT(seen_of_pause_ns(), most_seen_of_pause_ns()) << "host time between the readings " << between_reads_ns.load() << " ns";
    EXPECT_GE(machine_stats().host_pauses, 1u);
    // At least the sleep is forgiven, up to the most at one pause.
    EXPECT_GE(machine_stats().host_paused_ns + 300'000, std::min(pause_ns.load(), HostTimeline::kMostHeldNs));
}

// The CPU thread's time stands still while the device thread is held up at
// a timer edge, so the pause is forgiven even though the CPU reads the time.
TEST_F(RealClockTest, APauseIsForgivenWhileTheCpuThreadReadsTheTime) {
    disable_interrupts();
    set_interrupt_vector(8, pausing_timer_handler);
    arm_one_shot(1193);
    enable_interrupts();
    MachineTime last = machine_now();
    bool backwards = false;
    while (fired.load() == 0) {
        const MachineTime t = machine_now();
        backwards = backwards || t < last;
        last = t;
    }
    EXPECT_FALSE(backwards);
    EXPECT_LT(seen_of_pause_ns(), most_seen_of_pause_ns()) << "host time between the readings " << between_reads_ns.load() << " ns";
}

TEST_F(RealClockTest, HostKeysReachTheHaltedCpu) {
    codes.clear();
    disable_interrupts();
    write_port(0x43, 0x30);  // no timer interrupts: only the keys end the halts
    set_interrupt_vector(9, keyboard_handler);
    enable_interrupts();
    std::thread host([] { machine_press_escape(); });
    wait_for_handlers(2);
    host.join();
    disable_interrupts();
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x01, 0x81}));
    enable_interrupts();
}

}  // namespace

namespace {

class RealScanOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        fired.store(0);
        MachineConfig config;
        config.clock = ClockKind::real;
        config.scan_out = true;
        machine_start(config);
    }
    void TearDown() override { machine_stop(); }
};

// The front end reads pictures on its own thread while the CPU thread draws
// and halts; every picture it gets is a whole one.
TEST_F(RealScanOutTest, FrontEndReadsWholePicturesWhileTheCpuRuns) {
    bios_set_video_mode(0x13);
    write_port(0x3C8, 1);
    for (uint8_t v : {63, 0, 0, 0, 63, 0}) write_port(0x3C9, v);  // 1 red, 2 green
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> pictures{0};
    std::thread front([&] {
        std::vector<uint8_t> rgb(320 * 200 * 3);
        uint64_t serial = 0;
        while (!done.load()) {
            if (!machine_snapshot(rgb.data(), &serial)) continue;
            ++pictures;
            for (size_t i = 3; i < rgb.size(); ++i) {
                if (rgb[i] != rgb[i % 3]) {
                    ++torn;
                    break;
                }
            }
        }
    });
    disable_interrupts();
    set_interrupt_vector(8, timer_handler);
    enable_interrupts();
    for (uint32_t frame = 1; frame <= 6; ++frame) {
        std::memset(video_memory(), frame % 2 ? 1 : 2, 320 * 200);
        disable_interrupts();
        arm_one_shot(17000);  // about one retrace period
        enable_interrupts();
        wait_for_handlers(frame);
    }
    done.store(true);
    front.join();
    EXPECT_GT(pictures.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace

namespace {

// ---- handlers that enable interrupts ----------------------------------------

std::vector<int> nesting;           // the device thread's, read once the machine has stopped
std::atomic<int> nesting_steps{0};  // how many entries it holds

void note_nesting(int step) {
    nesting.push_back(step);
    nesting_steps.fetch_add(1);
}

void nested_timer_handler() {
    note_nesting(0);
    write_port(0x20, 0x20);
}

// The keyboard's handler enables interrupts, arms the timer and waits for
// it until well past its edge in machine time (which a busy host's stops
// do not advance): with `nested` the timer's handler runs inside it.
void opening_keyboard_handler() {
    note_nesting(1);
    (void)read_port(0x60);
    enable_interrupts();
    arm_one_shot(100);  // 84 us
    const MachineTime until = machine_now() + 5 * kPicosPerSecond / 1000;
    while (nesting_steps.load() < 2 && machine_now() < until) (void)read_port(0x61);
    note_nesting(-1);
    write_port(0x20, 0x20);
}

TEST(RealNestedTest, AHandlerThatEnablesInterruptsLetsTheTimerInOnlyWithNested) {
    for (bool nested : {false, true}) {
        MachineConfig config;
        config.clock = ClockKind::real;
        config.hardware.nested = nested;
        machine_start(config);
        disable_interrupts();
        write_port(0x43, 0x30);  // the timer quiet until the handler arms it
        set_interrupt_vector(8, nested_timer_handler);
        set_interrupt_vector(9, opening_keyboard_handler);
        nesting.clear();
        nesting_steps.store(0);
        enable_interrupts();
        machine_key_event(0x1E);
        // Both handlers have run within a moment; a busy host may take longer.
        for (int i = 0; i < 10'000 && nesting_steps.load() < 3; ++i) machine_run_for(kPicosPerSecond / 1000);
        machine_stop();
        const std::vector<int> want = nested ? std::vector<int>{1, 0, -1} : std::vector<int>{1, -1, 0};
        EXPECT_EQ(nesting, want) << nested;
    }
}

// ---- the sound card on the real clock ------------------------------------------

constexpr uint16_t kCard = 0x220;

struct Capture final : AudioOut {
    std::mutex mutex;
    std::vector<int16_t> samples;
    std::vector<size_t> chunks;
    void play(const int16_t* s, size_t n) override {
        std::lock_guard<std::mutex> lock(mutex);
        samples.insert(samples.end(), s, s + n);
        chunks.push_back(n);
    }
};

void card_handler() {
    read_port(kCard + 0xE);
    fired.fetch_add(1);
    write_port(0x20, 0x20);
}

class RealCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("BLASTER", "A220 I5 D1 H5 T6", 1);
        fired.store(0);
        MachineConfig config;
        config.clock = ClockKind::real;
        machine_start(config);
        ASSERT_NE(machine_sound_card(), nullptr);
        BusSession session;  // the device thread hands samples to the outputs
        machine_sound_card()->add_output(&capture);
    }
    void TearDown() override {
        machine_stop();
        unsetenv("BLASTER");
    }
    Capture capture;
};

// The card reads the block by DMA on the device thread, which may touch
// memory only while the CPU is parked in its halt; the end of the block
// still interrupts, and every byte reaches the outputs in order.
TEST_F(RealCardTest, SingleBlockPlaysWhileTheCpuHaltsAndInterruptsAtItsEnd) {
    constexpr uint32_t kBytes = 441;  // 20 ms at 22050 Hz
    LowMemoryBlock block;
    ASSERT_TRUE(alloc_low_memory((kBytes + 15) / 16, &block));
    const uint32_t address = static_cast<uint32_t>(block.segment) * 16;
    uint8_t* data = linear_pointer(address);
    for (uint32_t i = 0; i < kBytes; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_LT((address & 0xFFFF) + kBytes, 0x10000u);  // one DMA page

    disable_interrupts();
    set_interrupt_vector(0x0D, card_handler);
    write_port(0x21, static_cast<uint8_t>(read_port(0x21) & ~0x20));
    write_port(kCard + 4, 0x22);   // master and voice at full volume
    write_port(kCard + 5, 0xFF);
    write_port(kCard + 4, 0x04);
    write_port(kCard + 5, 0xFF);
    write_port(kCard + 6, 1);
    write_port(kCard + 6, 0);
    (void)read_port(kCard + 0xA);  // 0xAA
    write_port(0x0A, 5);           // channel 1 masked while it is programmed
    write_port(0x0C, 0);
    write_port(0x0B, 0x49);        // single transfer, memory to device, channel 1
    write_port(0x02, address & 0xFF);
    write_port(0x02, (address >> 8) & 0xFF);
    write_port(0x83, (address >> 16) & 0xFF);
    write_port(0x03, (kBytes - 1) & 0xFF);
    write_port(0x03, (kBytes - 1) >> 8);
    write_port(0x0A, 1);
    write_port(kCard + 0xC, 0x14);  // 8-bit single-cycle output
    write_port(kCard + 0xC, (kBytes - 1) & 0xFF);
    write_port(kCard + 0xC, (kBytes - 1) >> 8);
    enable_interrupts();
    wait_for_handlers(1);

    EXPECT_EQ(fired.load(), 1u);
    std::lock_guard<std::mutex> lock(capture.mutex);
    std::vector<int16_t> played;
    for (int16_t s : capture.samples) {
        if (s != 0 || !played.empty()) played.push_back(s);  // silence before the transfer began
    }
    ASSERT_GE(played.size(), kBytes);
    for (uint32_t i = 0; i < kBytes; ++i) {
        ASSERT_EQ(played[i], (static_cast<int>(data[i]) - 128) * 256) << i;
    }
}

// ---- the card's hand-over to the host device ------------------------------------

// With a flush interval the outputs get whole intervals, however often the
// program's port accesses bring the card up to date; what is left is handed
// over when the machine stops.
TEST(CardHandOver, OutputsGetWholeFlushIntervals) {
    MachineConfig config;
    config.port_cost = 10'000'000;  // 10 us per port access
    machine_start(config);
    Capture capture;
    ASSERT_NE(machine_sound_card(), nullptr);
    machine_sound_card()->add_output(&capture);
    machine_sound_card()->set_flush_interval(128);
    for (int i = 0; i < 3000; ++i) (void)read_port(0x80);  // 30 ms, about 661 samples
    machine_run_for(kPicosPerSecond / 100);
    const uint64_t played = machine_sound_card()->samples_played();
    machine_stop();
    ASSERT_GE(capture.chunks.size(), 5u);
    for (size_t i = 0; i + 1 < capture.chunks.size(); ++i) EXPECT_GE(capture.chunks[i], 128u) << i;
    EXPECT_EQ(capture.samples.size(), played);
}

// ---- the picture for the front end ----------------------------------------------

TEST(FrontEndPicture, IsVideoMemoryAndDacAsTakenOncePerRetrace) {
    MachineConfig config;
    config.scan_out = true;
    machine_start(config);
    auto picture = std::make_unique<ScanPicture>();
    uint64_t serial = 0;
    bios_set_video_mode(0x13);
    EXPECT_FALSE(machine_take_picture(picture.get(), &serial));  // no retrace yet
    video_memory()[5 * 320 + 7] = 9;
    write_port(0x3C8, 9);
    for (uint8_t v : {1, 2, 3}) write_port(0x3C9, v);
    machine_run_for(30 * 1'000'000'000ull);
    ASSERT_TRUE(machine_take_picture(picture.get(), &serial));
    EXPECT_EQ(picture->state.mode, 0x13);
    EXPECT_EQ(picture->video[5 * 320 + 7], 9);
    EXPECT_EQ(picture->video[5 * 320 + 8], 0);
    EXPECT_EQ(picture->state.dac[27], 1);
    EXPECT_EQ(picture->state.dac[29], 3);
    const uint64_t first = serial;
    EXPECT_FALSE(machine_take_picture(picture.get(), &serial));  // nothing newer
    EXPECT_EQ(serial, first);
    video_memory()[0] = 4;
    machine_run_for(15 * 1'000'000'000ull);
    ASSERT_TRUE(machine_take_picture(picture.get(), &serial));
    EXPECT_GT(serial, first);
    EXPECT_EQ(picture->video[0], 4);
    machine_stop();
}

}  // namespace
