// The real clock: interrupts come from the device thread while the CPU
// thread halts, and never while it has them disabled.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"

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
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(fired.load(), 0u);  // long due, but the flag is clear
    enable_interrupts();
    wait_for_handlers(1);
    EXPECT_EQ(fired.load(), 1u);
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
