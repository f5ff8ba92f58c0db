// A virtual-clock machine in mode 13h, for tests of the clock and of what
// stands on it.
#pragma once

#include <gtest/gtest.h>

#include "clock/show_end.h"
#include "pc/machine.h"
#include "pc/machine_testing.h"
#include "pc/pc.h"

constexpr MachineTime pit_counts_to_ps(uint64_t counts) {
    return counts * kPicosPerSecond / 1193182u;
}

class ClockMachineTest : public ::testing::Test {
protected:
    void SetUp() override { start_machine(MachineConfig{}.port_cost); }
    // A port access costs `port_cost` of machine time; tests that need exact
    // PIT readings make it small so that polling adds no measurable latency.
    virtual void start_machine(MachineTime port_cost) {
        MachineConfig config;
        config.clock = ClockKind::virtual_time;
        config.sound_card = false;
        config.scan_out = false;
        config.port_cost = port_cost;
        machine_start(config);
        bios_set_video_mode(0x13);
        quit_requested.store(0);
    }
    void TearDown() override {
        machine_stop();
        quit_requested.store(0);
    }
};
