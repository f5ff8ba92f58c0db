#include "pc/paced_clock.h"

#include "pc/machine_core.h"
#include "pc/virtual_clock.h"

namespace {

constexpr uint64_t kPicosPerUs = 1'000'000;
// The longest the CPU keeps the host's thread while it is behind, and the
// longest single yield (the host then looks at keys and pictures again).
constexpr uint64_t kMostBusyUs = 50'000;
constexpr uint64_t kLongestYieldUs = 8'000;
// A CPU that polls instead of idling looks at the host's clock every
// millisecond of machine time.
constexpr MachineTime kBusyLook = kPicosPerSecond / 1000;

const PacedHost* paced_host = nullptr;

class PacedClock final : public VirtualClock {
public:
    // `fast`: a fast run, which the host's clock never holds back; the host
    // still gets the thread now and then, so that a page stays alive.
    PacedClock(Machine& machine, bool fast) : VirtualClock(machine), fast_(fast) {}

    void start() override {
        if (!host_ || fast_) return;
        last_yield_us_ = host_->now_us();
        timeline_.reset(last_yield_us_, machine_.now);
    }

    HostPauses host_pauses() const override { return {timeline_.pauses(), timeline_.held_us() * 1000}; }

    // While paused the host allows no machine time, so the CPU yields to it
    // at its next look.
    void set_paused(bool paused) override {
        if (!host_) return;
        if (paused) {
            timeline_.pause(host_->now_us());
        } else {
            timeline_.resume(host_->now_us());
        }
    }

protected:
    // Yields to the host until it allows `t`; a step looks only every
    // kBusyLook. Gives the host the thread now and then even while the
    // machine is behind, so that the page stays alive.
    void reaching(MachineTime t, bool waiting) override {
        if (!host_) return;
        const MachineTime now = machine_.now;
        if (!waiting) {
            if (now < next_look_) return;
            next_look_ = now + kBusyLook;
        }
        if (fast_) {
            keep_host_alive(host_->now_us());
            return;
        }
        for (;;) {
            const uint64_t host_us = host_->now_us();
            timeline_.forgive(now, host_us);
            const uint64_t wait = timeline_.wait_us(t, host_us);
            if (wait == 0) {
                keep_host_alive(host_us);
                return;
            }
            yield(wait < kLongestYieldUs ? wait : kLongestYieldUs);
        }
    }

private:
    void keep_host_alive(uint64_t host_us) {
        if (host_us - last_yield_us_ >= kMostBusyUs) yield(0);
    }

    void yield(uint64_t us) {
        host_->yield(us);
        last_yield_us_ = host_->now_us();
    }

    const bool fast_;
    const PacedHost* host_ = paced_host;
    PacedTimeline timeline_;
    uint64_t last_yield_us_ = 0;
    MachineTime next_look_ = 0;
};

}  // namespace

std::unique_ptr<MachineClock> make_paced_clock(Machine& machine) { return std::make_unique<PacedClock>(machine, false); }

std::unique_ptr<MachineClock> make_fast_clock(Machine& machine) {
    if (!kSingleThreadHost) return make_virtual_clock(machine);
    return std::make_unique<PacedClock>(machine, true);
}

void PacedTimeline::reset(uint64_t host_us, MachineTime base) {
    origin_us_ = host_us;
    base_ = base;
    paused_ = false;
    pauses_ = 0;
    held_us_ = 0;
}

MachineTime PacedTimeline::allowed(uint64_t host_us) const {
    if (paused_ && host_us > paused_at_us_) host_us = paused_at_us_;
    const uint64_t since = host_us > origin_us_ ? host_us - origin_us_ : 0;
    return base_ + (since + kLeadUs) * kPicosPerUs;
}

uint64_t PacedTimeline::wait_us(MachineTime t, uint64_t host_us) const {
    const MachineTime now_allowed = allowed(host_us);
    if (t <= now_allowed) return 0;
    return (t - now_allowed + kPicosPerUs - 1) / kPicosPerUs;
}

void PacedTimeline::pause(uint64_t host_us) {
    if (paused_) return;
    paused_ = true;
    paused_at_us_ = host_us;
}

void PacedTimeline::resume(uint64_t host_us) {
    if (!paused_) return;
    paused_ = false;
    if (host_us > paused_at_us_) origin_us_ += host_us - paused_at_us_;
}

void PacedTimeline::forgive(MachineTime now, uint64_t host_us) {
    if (paused_) return;
    const MachineTime most_behind = kMostBehindUs * kPicosPerUs;
    const MachineTime now_allowed = allowed(host_us);
    if (now_allowed <= now + most_behind) return;
    const uint64_t excess_us = (now_allowed - now - most_behind) / kPicosPerUs;
    if (excess_us == 0) return;
    origin_us_ += excess_us;
    held_us_ += excess_us;
    ++pauses_;
}

void paced_set_host(const PacedHost* host) { paced_host = host; }
bool paced_host_present() { return paced_host != nullptr; }
