// Real clock: how machine time follows the host's monotonic clock.
//
// Machine time is host time since start less a lag. The lag grows when the
// host kept the device thread from running at a moment that matters (woke it
// late for the timer's edge, or stopped it inside a handler) while nobody on
// the machine looked at the time: the machine then never sees the pause, as
// a PC never sees its own time stand still. The lag shrinks again by one
// part in kCatchUp of host time, so the machine runs that much faster until it
// has caught up; all devices run on machine time, so they stay in step with
// one another, and the sound card stays in step with the host's sound device.
#pragma once

#include <cstdint>

class HostTimeline {
public:
    static constexpr uint64_t kCatchUp = 64;
    static constexpr uint64_t kMostHeldNs = 4'000'000;  // at one pause
    static constexpr uint64_t kMostLagNs = 40'000'000;  // in all
    static constexpr uint64_t kPausedWakeNs = 3'600'000'000'000;

    // Machine time `base_ns` (0 at power-on; later where a fast run ended)
    // is the host instant `origin_ns`, with no lag.
    void reset(uint64_t origin_ns, uint64_t base_ns = 0);
    // Machine time, in ns since start, at a host instant.
    uint64_t machine_ns(uint64_t host_ns) const;
    // The first host instant at which machine time reaches `machine_ns`.
    uint64_t host_ns(uint64_t machine_ns) const;
    // Makes machine time at `host_ns` read `machine_ns` where it reads later:
    // the time between is the host's. Never holds more than the bounds.
    void hold(uint64_t host_ns, uint64_t machine_ns);
    uint64_t lag_ns(uint64_t host_ns) const;
    // The viewer's pause: from `host_ns` machine time stands still, and at
    // resume it goes on from there; none of it is a lag to catch up.
    void pause(uint64_t host_ns);
    void resume(uint64_t host_ns);
    bool paused() const { return paused_; }

    uint64_t pauses() const { return pauses_; }
    uint64_t held_ns() const { return held_ns_; }

private:
    // Machine time since base_ (0 before it).
    uint64_t after_base(uint64_t machine_ns) const { return machine_ns > base_ ? machine_ns - base_ : 0; }

    uint64_t origin_ = 0;
    uint64_t base_ = 0;
    uint64_t since_ = 0;  // host instant of the last hold
    uint64_t lag_ = 0;    // the lag at `since_`
    uint64_t pauses_ = 0;
    uint64_t held_ns_ = 0;
    bool paused_ = false;
    uint64_t paused_at_ = 0;  // host instant of the viewer's pause
};
