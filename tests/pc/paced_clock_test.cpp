// The paced clock: machine time follows a host clock, kLeadUs ahead of it,
// and a machine held up too long has the excess taken out.
#include <gtest/gtest.h>

#include <algorithm>

#include "pc/machine.h"
#include "pc/paced_clock.h"
#include "pc/pc.h"

namespace {

constexpr uint64_t kMsUs = 1000;
constexpr MachineTime kUsPs = 1'000'000;
constexpr MachineTime kMsPs = 1'000'000'000;
constexpr uint64_t kLeadMs = PacedTimeline::kLeadUs / kMsUs;

TEST(PacedTimeline, AllowsHostTimeSinceStartPlusTheLead) {
    PacedTimeline line;
    line.reset(5'000'000);
    EXPECT_EQ(line.allowed(5'000'000), kLeadMs * kMsPs);
    EXPECT_EQ(line.allowed(4'000'000), kLeadMs * kMsPs);  // before the start: nothing more
    EXPECT_EQ(line.allowed(5'000'000 + 14 * kMsUs), (14 + kLeadMs) * kMsPs);
    EXPECT_EQ(line.wait_us((kLeadMs + 10) * kMsPs, 5'000'000), 10 * kMsUs);
    EXPECT_EQ(line.wait_us((kLeadMs + 10) * kMsPs + 1, 5'000'000), 10 * kMsUs + 1);  // rounded up
    EXPECT_EQ(line.wait_us(kLeadMs * kMsPs, 5'000'000), 0u);
}

TEST(PacedTimeline, TheViewersPauseAllowsNothingMoreUntilItsEnd) {
    PacedTimeline line;
    line.reset(5'000'000);
    line.pause(5'000'000 + 10 * kMsUs);
    EXPECT_EQ(line.allowed(9'000'000), (10 + kLeadMs) * kMsPs);
    line.forgive(0, 9'000'000);  // standing still is not being behind
    EXPECT_EQ(line.pauses(), 0u);
    line.resume(7'000'000 + 10 * kMsUs);
    EXPECT_EQ(line.allowed(7'000'000 + 24 * kMsUs), (24 + kLeadMs) * kMsPs);
}

TEST(PacedTimeline, AMachineTooFarBehindHasTheExcessTakenOut) {
    PacedTimeline line;
    line.reset(0);
    const uint64_t most = PacedTimeline::kMostBehindUs;
    // Behind by up to the bound: it may catch up, nothing is forgiven.
    line.forgive(0, most - PacedTimeline::kLeadUs);
    EXPECT_EQ(line.pauses(), 0u);
    // The page was stalled for two seconds: the machine resumes where it
    // was, with the bound still to make up.
    const MachineTime now = 300 * kMsPs;
    const uint64_t host = 2'300'000;
    line.forgive(now, host);
    EXPECT_EQ(line.pauses(), 1u);
    EXPECT_EQ(line.allowed(host), now + most * kUsPs);
    EXPECT_EQ(line.held_us(), host + PacedTimeline::kLeadUs - 300 * kMsUs - most);
    line.forgive(now, host);  // nothing more at the same instant
    EXPECT_EQ(line.pauses(), 1u);
}

// A host whose clock moves only when it is given the thread, by at least
// 4 ms a time as a browser's timers do, or when the test says the machine
// computed for a while.
uint64_t fake_now = 0;
uint64_t yields = 0;
uint64_t longest_between_yields = 0;
uint64_t last_yield = 0;
uint64_t fake_now_us() { return fake_now; }
void fake_yield(uint64_t us) {
    longest_between_yields = std::max(longest_between_yields, fake_now - last_yield);
    fake_now += std::max<uint64_t>(us, 4000);
    last_yield = fake_now;
    ++yields;
}
constexpr PacedHost kFakeHost = {fake_now_us, fake_yield};
constexpr uint64_t kStartUs = 1'000'000;

class PacedClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_now = kStartUs;
        last_yield = fake_now;
        yields = 0;
        longest_between_yields = 0;
        paced_set_host(&kFakeHost);
        MachineConfig config;
        config.clock = ClockKind::paced;
        machine_start(config);
    }
    void TearDown() override {
        machine_stop();
        paced_set_host(nullptr);
    }
    // Machine time less what the host allows, in microseconds (negative: behind).
    static int64_t ahead_us() {
        const int64_t allowed = static_cast<int64_t>(fake_now - kStartUs + PacedTimeline::kLeadUs) -
                                static_cast<int64_t>(machine_stats().host_paused_ns / 1000);
        return static_cast<int64_t>(machine_now() / kUsPs) - allowed;
    }
};

TEST_F(PacedClockTest, IdleCallsWaitForTheHostAndKeepInStepWithIt) {
    // The BIOS timer ticks at 18.2 Hz: each idle call reaches the next tick.
    for (int i = 0; i < 40; ++i) {
        release_time_slice();
        ASSERT_LE(ahead_us(), 0) << i;      // never ahead of what the host allows
        ASSERT_GE(ahead_us(), -4000) << i;  // and behind by one short yield at most
    }
    EXPECT_GE(machine_now(), 2 * kPicosPerSecond);
    EXPECT_GT(yields, 40u * 6);  // in slices of at most 8 ms
    EXPECT_EQ(machine_stats().host_pauses, 0u);
}

TEST_F(PacedClockTest, ABusyMachineStillYieldsAndLosesOnlyTheExcess) {
    MachineConfig config;
    config.clock = ClockKind::paced;
    config.port_cost = kMsPs / 10;
    machine_start(config);
    // Each port access takes the host 0.3 ms while machine time moves 0.1 ms.
    for (int i = 0; i < 10000; ++i) {
        fake_now += 300;
        (void)read_port(0x61);
    }
    // It looks at the host's clock every millisecond of machine time (3 ms of the host's).
    EXPECT_LE(longest_between_yields, 50'000u + 3'000u);
    EXPECT_GT(machine_stats().host_pauses, 0u);
    EXPECT_GE(ahead_us(), -static_cast<int64_t>(PacedTimeline::kMostBehindUs) - 5000);
}

TEST_F(PacedClockTest, WithoutAHostItIsTheVirtualClock) {
    machine_stop();
    paced_set_host(nullptr);
    MachineConfig config;
    config.clock = ClockKind::paced;
    machine_start(config);
    for (int i = 0; i < 20; ++i) release_time_slice();
    EXPECT_EQ(yields, 0u);
    EXPECT_GE(machine_now(), kPicosPerSecond);  // 20 BIOS ticks, without waiting
}

}  // namespace
