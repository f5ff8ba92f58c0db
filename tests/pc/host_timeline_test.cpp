// The real clock's timeline: machine time is host time less a lag that a
// pause of the host adds to and that is repaid at 1/64 of host time; the
// inverse gives the host instant to sleep until.
#include <gtest/gtest.h>

#include "pc/host_timeline.h"

namespace {

constexpr uint64_t kOrigin = 1'000'000'000;
constexpr uint64_t kMs = 1'000'000;

TEST(HostTimeline, WithoutPausesMachineTimeIsHostTimeSinceStart) {
    HostTimeline line;
    line.reset(kOrigin);
    EXPECT_EQ(line.machine_ns(kOrigin - 5), 0u);
    EXPECT_EQ(line.machine_ns(kOrigin + 123456), 123456u);
    EXPECT_EQ(line.host_ns(123456), kOrigin + 123456);
    EXPECT_EQ(line.pauses(), 0u);
}

// After a fast run the timeline starts at the machine time reached; pauses
// and their inverse work from there as from power-on.
TEST(HostTimeline, AfterAFastRunMachineTimeGoesOnFromWhereItStood) {
    constexpr uint64_t kBase = 120'000 * kMs;
    HostTimeline line;
    line.reset(kOrigin, kBase);
    EXPECT_EQ(line.machine_ns(kOrigin - 5), kBase);
    EXPECT_EQ(line.machine_ns(kOrigin + 123456), kBase + 123456);
    EXPECT_EQ(line.host_ns(kBase + 123456), kOrigin + 123456);
    EXPECT_EQ(line.host_ns(kBase - 7), kOrigin);
    const uint64_t at = kOrigin + 100 * kMs;
    line.hold(at, kBase + 97 * kMs);
    EXPECT_EQ(line.machine_ns(at), kBase + 97 * kMs);
    EXPECT_EQ(line.held_ns(), 3 * kMs);
    EXPECT_EQ(line.host_ns(kBase + 97 * kMs), at);
}

// The viewer's pause is no lag: machine time stands still through it and
// goes on at the host's pace from the resume, with a lag it had still
// being repaid as before.
TEST(HostTimeline, TheViewersPauseStopsTimeAndIsNotCaughtUp) {
    HostTimeline line;
    line.reset(kOrigin);
    line.hold(kOrigin + 100 * kMs, 97 * kMs);  // 3 ms of lag
    line.pause(kOrigin + 110 * kMs);
    const uint64_t stood = line.machine_ns(kOrigin + 110 * kMs);
    EXPECT_EQ(line.machine_ns(kOrigin + 5000 * kMs), stood);
    EXPECT_GE(line.host_ns(stood + 1), kOrigin + 110 * kMs + HostTimeline::kPausedWakeNs);
    line.hold(kOrigin + 5000 * kMs, 0);  // no hold while paused
    EXPECT_EQ(line.pauses(), 1u);
    line.resume(kOrigin + 2110 * kMs);
    EXPECT_EQ(line.machine_ns(kOrigin + 2110 * kMs), stood);
    EXPECT_EQ(line.machine_ns(kOrigin + 2110 * kMs + 64 * kMs), stood + 65 * kMs);
    EXPECT_EQ(line.host_ns(stood + 65 * kMs), kOrigin + 2110 * kMs + 64 * kMs);
}

TEST(HostTimeline, AHoldTakesThePauseOutAndTheLagIsRepaidAtOneIn64) {
    HostTimeline line;
    line.reset(kOrigin);
    const uint64_t at = kOrigin + 100 * kMs;
    line.hold(at, 97 * kMs);  // the host stood still for 3 ms
    EXPECT_EQ(line.machine_ns(at), 97 * kMs);
    EXPECT_EQ(line.lag_ns(at), 3 * kMs);
    EXPECT_EQ(line.pauses(), 1u);
    EXPECT_EQ(line.held_ns(), 3 * kMs);

    // 64 ms later 1 ms is repaid; after 192 ms the machine has caught up.
    EXPECT_EQ(line.machine_ns(at + 64 * kMs), 97 * kMs + 65 * kMs);
    EXPECT_EQ(line.lag_ns(at + 192 * kMs), 0u);
    EXPECT_EQ(line.machine_ns(at + 900 * kMs), 1000 * kMs);
}

TEST(HostTimeline, MachineTimeNeverGoesBackAndHostInstantIsItsInverse) {
    HostTimeline line;
    line.reset(kOrigin);
    line.hold(kOrigin + 50 * kMs, 48 * kMs);
    line.hold(kOrigin + 60 * kMs, 57 * kMs);  // 2 ms more on top of what is left
    uint64_t last = 0;
    for (uint64_t h = kOrigin + 59 * kMs; h < kOrigin + 60 * kMs + 400 * kMs; h += 997) {
        const uint64_t m = line.machine_ns(h);
        ASSERT_GE(m, last) << h;
        last = m;
    }
    for (uint64_t m : {57 * kMs, 57 * kMs + 1, 100 * kMs + 12345, 300 * kMs + 7, 1500 * kMs}) {
        const uint64_t h = line.host_ns(m);
        EXPECT_GE(line.machine_ns(h), m) << m;
        EXPECT_LT(line.machine_ns(h - 1), m) << m;
    }
}

TEST(HostTimeline, HoldsAreBoundedAndNeverMoveTimeForward) {
    HostTimeline line;
    line.reset(kOrigin);
    const uint64_t at = kOrigin + 100 * kMs;
    line.hold(at, 100 * kMs + 5);  // later than it reads: nothing
    EXPECT_EQ(line.pauses(), 0u);
    line.hold(at, 90 * kMs);  // a 10 ms pause: only 4 ms of it
    EXPECT_EQ(line.machine_ns(at), 96 * kMs);
    for (int i = 1; i <= 20; ++i) line.hold(at + i * 10, 0);
    EXPECT_EQ(line.lag_ns(at + 200), HostTimeline::kMostLagNs);
    line.hold(at - 1, 0);  // before the last hold: ignored
    EXPECT_EQ(line.lag_ns(at + 200), HostTimeline::kMostLagNs);
}

}  // namespace
