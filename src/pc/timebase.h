// Exact conversions between machine time (picoseconds) and the two crystal
// clocks of the PC: the timer's 1193182 Hz and the VGA's 25.175 MHz dot clock.
// Time is split into spans that hold a whole number of clock periods, so that
// every product fits in 64 bits however long the machine runs.
#pragma once

#include <cstdint>

#include "pc/device.h"

constexpr uint64_t kPitHz = 1193182;
constexpr uint64_t kDotHz = 25175000;

template <uint64_t Hz>
struct CrystalClock {
    static constexpr uint64_t kSpan = Hz < 18'000'000 ? kPicosPerSecond : kPicosPerSecond / 10;
    static constexpr uint64_t kPerSpan = Hz * kSpan / kPicosPerSecond;
    static_assert(kSpan <= UINT64_MAX / Hz);
    static_assert(Hz * kSpan % kPicosPerSecond == 0);

    // Whole periods begun by `t`: floor(t * Hz / 1 s).
    static constexpr uint64_t count_at(MachineTime t) {
        return t / kSpan * kPerSpan + t % kSpan * Hz / kPicosPerSecond;
    }
    // The first instant at which `count` periods have begun: ceil(count * 1 s / Hz).
    static constexpr MachineTime time_of(uint64_t count) {
        return count / kPerSpan * kSpan + (count % kPerSpan * kPicosPerSecond + Hz - 1) / Hz;
    }
};

constexpr uint64_t pit_ticks_at(MachineTime t) { return CrystalClock<kPitHz>::count_at(t); }
constexpr MachineTime pit_tick_time(uint64_t tick) { return CrystalClock<kPitHz>::time_of(tick); }
constexpr uint64_t dots_at(MachineTime t) { return CrystalClock<kDotHz>::count_at(t); }
constexpr MachineTime dot_time(uint64_t dot) { return CrystalClock<kDotHz>::time_of(dot); }
