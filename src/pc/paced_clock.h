// The paced clock: the virtual clock held back to a host clock, for a host
// that gives the machine a single thread (a web page).
//
// The machine runs as on the virtual clock, deterministic to the
// picosecond, but before a halt or an idle call lets machine time jump to
// the next device event, the CPU yields to the host until the host's clock
// has reached that time. The host's clock is its sound clock where it plays
// sound, so the card's output arrives as fast as it is played. Machine time
// runs kLeadUs ahead of it, so that what the card plays reaches the host a
// little before it is due. When the machine falls further than kMostBehindUs
// behind (the page was stalled, a computation took long), the rest is taken
// out of machine time: the show resumes where it was instead of racing to
// catch up.
#pragma once

#include <cstdint>

#include "pc/device.h"

// Whether this build has threads for the real clock; without, the real
// clock asked for is served by the paced clock.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kSingleThreadHost = true;
#else
constexpr bool kSingleThreadHost = false;
#endif

class PacedTimeline {
public:
    static constexpr uint64_t kLeadUs = 40'000;
    static constexpr uint64_t kMostBehindUs = 100'000;

    // Machine time `base` (0 at power-on; later where a fast run ended) is
    // the host instant `host_us`.
    void reset(uint64_t host_us, MachineTime base = 0);
    // The machine time the host allows at `host_us`.
    MachineTime allowed(uint64_t host_us) const;
    // How long from `host_us` until the host allows `t`; 0 when it does.
    uint64_t wait_us(MachineTime t, uint64_t host_us) const;
    // A machine standing at `now` further behind than kMostBehindUs was held
    // up: the excess is taken out of machine time.
    void forgive(MachineTime now, uint64_t host_us);

    // The viewer's pause: from `host_us` the host allows no more machine
    // time, and at resume it allows it from there on.
    void pause(uint64_t host_us);
    void resume(uint64_t host_us);
    bool paused() const { return paused_; }

    uint64_t pauses() const { return pauses_; }
    uint64_t held_us() const { return held_us_; }

private:
    uint64_t origin_us_ = 0;  // host instant of machine time base_, pauses included
    MachineTime base_ = 0;
    uint64_t pauses_ = 0;
    uint64_t held_us_ = 0;
    bool paused_ = false;
    uint64_t paused_at_us_ = 0;
};

// What the host lends the paced clock: its clock (microseconds, never going
// back) and a way to give it the thread for about `us`, during which it
// shows pictures, plays sound and takes keys.
struct PacedHost {
    uint64_t (*now_us)();
    void (*yield)(uint64_t us);
};
// The host of the page registers itself before the machine starts; nullptr
// withdraws it. A paced clock without a host runs as the virtual clock.
void paced_set_host(const PacedHost* host);
bool paced_host_present();
