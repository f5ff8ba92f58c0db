/*
 * Keeps machine time from running ahead of the host's clock by handing the thread back to the host
 * until a given moment is permitted. paced_start fixes the origin the timeline measures from, so a
 * host has to be set before it; with no host, starting and holding return at once. When the
 * machine has fallen far behind, the origin moves forward, which drops the lost time instead of
 * racing to catch up.
 */
#include "platform/paced_clock.h"

namespace {

constexpr uint64_t kPicosPerUs = 1'000'000;
// The longest the CPU keeps the host's thread while it is behind, and the
// longest single yield (the host then looks at keys and pictures again).
constexpr uint64_t kMostBusyUs = 50'000;
constexpr uint64_t kLongestYieldUs = 8'000;

const PacedHost* paced_host = nullptr;
PacedTimeline timeline;
uint64_t last_yield_us = 0;

void yield_to_host(uint64_t us) {
    paced_host->yield(us);
    last_yield_us = paced_host->now_us();
}

}  // namespace

void PacedTimeline::reset(uint64_t host_us) {
    origin_us_ = host_us;
    pauses_ = 0;
    held_us_ = 0;
}

MachineTime PacedTimeline::allowed(uint64_t host_us) const {
    const uint64_t since = host_us > origin_us_ ? host_us - origin_us_ : 0;
    return (since + kLeadUs) * kPicosPerUs;
}

uint64_t PacedTimeline::wait_us(MachineTime t, uint64_t host_us) const {
    const MachineTime now_allowed = allowed(host_us);
    if (t <= now_allowed) return 0;
    // Rounds up: a moment 1 ps too early gives a wait of 1 us, where rounding down would give 0
    // and let it through.
    return (t - now_allowed + kPicosPerUs - 1) / kPicosPerUs;
}

void PacedTimeline::forgive(MachineTime now, uint64_t host_us) {
    const MachineTime most_behind = kMostBehindUs * kPicosPerUs;
    const MachineTime now_allowed = allowed(host_us);
    if (now_allowed <= now + most_behind) return;
    const uint64_t excess_us = (now_allowed - now - most_behind) / kPicosPerUs;
    if (excess_us == 0) return;
    // A later origin lowers what allowed() gives by the same amount, which leaves the machine
    // kMostBehindUs behind, to within 1 us.
    origin_us_ += excess_us;
    held_us_ += excess_us;
    ++pauses_;
}

void paced_set_host(const PacedHost* host) { paced_host = host; }
bool paced_host_present() { return paced_host != nullptr; }

void paced_start() {
    if (!paced_host) return;
    last_yield_us = paced_host->now_us();
    timeline.reset(last_yield_us);
}

void paced_hold(MachineTime now, MachineTime t) {
    if (!paced_host) return;
    for (;;) {
        // Read anew in each round, because a yield may last shorter or longer than asked.
        const uint64_t host_us = paced_host->now_us();
        timeline.forgive(now, host_us);
        const uint64_t wait = timeline.wait_us(t, host_us);
        if (wait == 0) {
            if (host_us - last_yield_us >= kMostBusyUs) yield_to_host(0);
            return;
        }
        yield_to_host(wait < kLongestYieldUs ? wait : kLongestYieldUs);
    }
}

uint64_t paced_pauses() { return timeline.pauses(); }
uint64_t paced_paused_ns() { return timeline.held_us() * 1000; }
