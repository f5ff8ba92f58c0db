#include "pc/host_timeline.h"

#include <algorithm>

void HostTimeline::reset(uint64_t origin_ns, uint64_t base_ns) {
    origin_ = origin_ns;
    base_ = base_ns;
    since_ = origin_ns;
    lag_ = 0;
    pauses_ = 0;
    held_ns_ = 0;
    paused_ = false;
}

uint64_t HostTimeline::lag_ns(uint64_t host_ns) const {
    if (host_ns <= since_) return lag_;
    const uint64_t repaid = (host_ns - since_) / kCatchUp;
    return repaid < lag_ ? lag_ - repaid : 0;
}

uint64_t HostTimeline::machine_ns(uint64_t host_ns) const {
    if (paused_ && host_ns > paused_at_) host_ns = paused_at_;
    if (host_ns <= origin_) return base_;
    const uint64_t elapsed = host_ns - origin_;
    const uint64_t lag = lag_ns(host_ns);
    return base_ + (elapsed > lag ? elapsed - lag : 0);
}

uint64_t HostTimeline::host_ns(uint64_t machine_time_ns) const {
    // While paused, a time beyond the pause is an hour away: whoever sleeps
    // towards it is woken at the resume.
    if (paused_ && machine_time_ns > machine_ns(paused_at_)) return paused_at_ + kPausedWakeNs;
    const uint64_t since_base = after_base(machine_time_ns);
    const uint64_t caught_up = since_ + lag_ * kCatchUp;  // the lag is repaid here
    if (lag_ == 0 || since_base >= caught_up - origin_) return origin_ + since_base;
    const uint64_t at_since = since_ - origin_ - lag_;
    if (since_base <= at_since) return origin_ + since_base + lag_;
    // Catching up: machine time = at_since + d + d / kCatchUp, d host ns after
    // `since_`; the smallest such d.
    const uint64_t need = since_base - at_since;
    uint64_t d = need - need / (kCatchUp + 1);
    while (d + d / kCatchUp < need) ++d;
    while (d > 0 && (d - 1) + (d - 1) / kCatchUp >= need) --d;
    return since_ + d;
}

void HostTimeline::pause(uint64_t host_ns) {
    if (paused_) return;
    paused_ = true;
    paused_at_ = host_ns;
}

// The pause's length moves the origin and the last hold alike: the lag and
// its repayment go on as if the host had stood still.
void HostTimeline::resume(uint64_t host_ns) {
    if (!paused_) return;
    paused_ = false;
    const uint64_t length = host_ns > paused_at_ ? host_ns - paused_at_ : 0;
    origin_ += length;
    since_ += length;
}

void HostTimeline::hold(uint64_t host_ns, uint64_t machine_time_ns) {
    if (paused_ || host_ns < since_ || host_ns <= origin_) return;
    const uint64_t since_base = after_base(machine_time_ns);
    const uint64_t lag = lag_ns(host_ns);
    const uint64_t elapsed = host_ns - origin_;
    if (since_base >= elapsed - lag) return;
    const uint64_t wanted = std::min({elapsed - since_base, lag + kMostHeldNs, kMostLagNs});
    if (wanted <= lag) return;
    ++pauses_;
    held_ns_ += wanted - lag;
    lag_ = wanted;
    since_ = host_ns;
}
