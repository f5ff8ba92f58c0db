// A fast run: whatever clock the host chose, the machine first runs on the
// virtual clock with no picture taken and no sound handed out, and after
// machine_end_fast_run the chosen clock goes on from the machine time the
// fast run reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "pc/audio_sink.h"
#include "pc/machine.h"
#include "pc/paced_clock.h"
#include "pc/pc.h"
#include "pc/scan_out.h"
#include "pc/timebase.h"

namespace {

constexpr MachineTime kFastRun = 20 * kPicosPerSecond;

struct Capture final : AudioOut {
    std::mutex mutex;
    size_t samples = 0;
    void play(const int16_t*, size_t n) override {
        std::lock_guard<std::mutex> lock(mutex);
        samples += n;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return samples;
    }
};

// A page's clock that moves only when the machine gives it the thread.
uint64_t host_us = 0;
uint64_t yields = 0;
uint64_t page_now_us() { return host_us; }
void page_yield(uint64_t us) {
    host_us += std::max<uint64_t>(us, 1000);
    ++yields;
}
constexpr PacedHost kPage = {page_now_us, page_yield};

class FastRunTest : public ::testing::TestWithParam<ClockKind> {
protected:
    void SetUp() override {
        host_us = 5'000'000;
        yields = 0;
        paced_set_host(&kPage);
        MachineConfig config;
        config.clock = GetParam();
        config.fast_run = true;
        config.scan_out = true;
        config.audio_outputs.push_back(&capture_);
        machine_start(config);
        bios_set_video_mode(0x13);
    }
    void TearDown() override {
        machine_stop();
        paced_set_host(nullptr);
    }
    Capture capture_;
};

TEST_P(FastRunTest, RunsUnseenAndUnheardThenTheChosenClockGoesOnFromThere) {
    const uint64_t host_before = host_monotonic_ns();
    machine_run_for(kFastRun);
    // Twenty seconds of machine time need no host time at all: far less than
    // they would take on the real clock, however loaded the host.
    EXPECT_LT(host_monotonic_ns() - host_before, kFastRun / 1000);
    EXPECT_EQ(yields, 0u);
    EXPECT_TRUE(machine_in_fast_run());
    auto picture = std::make_unique<ScanPicture>();
    uint64_t serial = 0;
    EXPECT_FALSE(machine_take_picture(picture.get(), &serial));
    EXPECT_EQ(capture_.count(), 0u);
    const MachineTime reached = machine_now();
    EXPECT_EQ(reached, kFastRun);

    machine_end_fast_run();
    EXPECT_FALSE(machine_in_fast_run());
    EXPECT_GE(machine_now(), reached);
    // The chosen clock follows its host from here on: the real clock
    // takes 50 ms of host time for 50 ms of machine time, the paced clock
    // yields to its page until the page's clock allows it.
    const uint64_t host_at_hand_over = host_monotonic_ns();
    machine_run_for(50 * kPicosPerSecond / 1000);
    if (GetParam() == ClockKind::real) {
        EXPECT_GE(host_monotonic_ns() - host_at_hand_over, 50'000'000u);
    } else {
        while (machine_now() < reached + kPicosPerSecond) release_time_slice();
        EXPECT_GT(yields, 0u);
        EXPECT_GE(host_us, 5'000'000u + 900'000u);  // a second, less the lead
    }
    EXPECT_LT(machine_now(), reached + 60 * kPicosPerSecond);
    (void)read_port(0x3DA);  // the CPU takes the picture due
    EXPECT_TRUE(machine_take_picture(picture.get(), &serial));
    machine_stop();
    EXPECT_GT(capture_.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Clocks, FastRunTest, ::testing::Values(ClockKind::real, ClockKind::paced),
                         [](const ::testing::TestParamInfo<ClockKind>& info) {
                             return info.param == ClockKind::real ? "Real" : "Paced";
                         });

}  // namespace
