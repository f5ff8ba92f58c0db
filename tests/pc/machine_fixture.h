// A virtual-clock machine per test, and helpers that move it to exact times.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "pc/machine.h"
#include "pc/machine_testing.h"
#include "pc/pc.h"

// Reference conversions, worked out in 128 bits independently of the machine.
inline MachineTime ref_pit_tick_time(uint64_t tick) {
    const unsigned __int128 p = static_cast<unsigned __int128>(tick) * 1'000'000'000'000ull;
    return static_cast<MachineTime>((p + 1193181) / 1193182);
}

inline uint64_t ref_pit_ticks_at(MachineTime t) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * 1193182 / 1'000'000'000'000ull);
}

// Lets machine time pass up to the first instant of PIT tick `tick`.
inline void run_to_pit_tick(uint64_t tick) {
    const MachineTime target = ref_pit_tick_time(tick);
    if (target > machine_now()) machine_run_for(target - machine_now());
}

class VirtualMachineTest : public ::testing::Test {
protected:
    // Port accesses cost nothing unless a test says otherwise, so that
    // readings happen at exactly the times the test chooses.
    virtual void configure(MachineConfig& config) { config.port_cost = 0; }

    void SetUp() override {
        MachineConfig config;
        configure(config);
        machine_start(config);
    }
    void TearDown() override { machine_stop(); }
};
