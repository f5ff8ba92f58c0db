// The paced clock: machine time follows a host clock, kLeadUs ahead of it,
// and a machine held up too long has the excess taken out.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/paced_clock.h"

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

TEST(PacedTimeline, AMachineTooFarBehindHasTheExcessTakenOut) {
    PacedTimeline line;
    line.reset(0);
    const uint64_t most = PacedTimeline::kMostBehindUs;
    // Behind by up to the bound: it may catch up, nothing is forgiven.
    line.forgive(0, most - PacedTimeline::kLeadUs);
    EXPECT_EQ(line.pauses(), 0u);
    // The page was hidden for two seconds: the machine resumes where it was,
    // with the bound still to make up, and the same wait as before.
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
// 4 ms a time as a browser's timers do.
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

class PacedHoldTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_now = 1'000'000;
        last_yield = fake_now;
        yields = 0;
        longest_between_yields = 0;
        paced_set_host(&kFakeHost);
        paced_start();
    }
    void TearDown() override { paced_set_host(nullptr); }
};

TEST_F(PacedHoldTest, YieldsUntilTheHostAllowsTheTimeAsked) {
    paced_hold(0, 100 * kMsPs);
    const uint64_t waited = fake_now - 1'000'000;
    EXPECT_GE(waited, (100 - kLeadMs) * kMsUs);
    EXPECT_LT(waited, (100 - kLeadMs) * kMsUs + 4000);
    EXPECT_GT(yields, 1u);  // in slices, so that the page stays alive
    const uint64_t before = yields;
    paced_hold(100 * kMsPs, 100 * kMsPs);  // allowed already: no yield
    EXPECT_EQ(yields, before);
    EXPECT_EQ(paced_pauses(), 0u);
}

TEST_F(PacedHoldTest, ABusyMachineStillGivesTheHostTheThreadAndLosesOnlyTheExcess) {
    MachineTime now = 0;
    // The machine computes: 2 ms of host time per 1 ms of machine time.
    for (int i = 0; i < 500; ++i) {
        fake_now += 2000;
        now += kMsPs;
        paced_hold(now, now);
    }
    EXPECT_LE(longest_between_yields, 52'000u);
    EXPECT_GT(paced_pauses(), 0u);
    // It is never further behind than the bound and the yield after it.
    EXPECT_LE(fake_now - 1'000'000 + PacedTimeline::kLeadUs - paced_paused_ns() / 1000 - now / kUsPs,
              PacedTimeline::kMostBehindUs + 4000);
}

TEST(PacedHold, WithoutAHostNothingWaits) {
    paced_set_host(nullptr);
    paced_start();
    paced_hold(0, 10 * kMsPs);
    EXPECT_FALSE(paced_host_present());
}

}  // namespace
