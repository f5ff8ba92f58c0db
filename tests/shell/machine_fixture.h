// A virtual-clock machine with the frame buffer and mode 13h, for show tests.
#pragma once

#include "../clock/clock_fixture.h"
#include "video/frame_buffer.h"

class VirtualMachineTest : public ClockMachineTest {
protected:
    void start_machine(MachineTime port_cost) override {
        ClockMachineTest::start_machine(port_cost);
        ASSERT_TRUE(alloc_frame_buffer());
    }
    void TearDown() override {
        free_frame_buffer();
        ClockMachineTest::TearDown();
    }
};
