// A virtual-clock machine with the frame buffer and mode 13h, for show tests.
#pragma once

#include "../clock/clock_fixture.h"
#include "clock/frame_clock.h"
#include "shell/sequencer.h"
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

// The same with the scene clock frozen, as a recording runs it (each pass
// moves it with advance_scene_clock), and no hook on a scene's end; the
// sequencer is left without one afterwards.
class FrozenShowTest : public VirtualMachineTest {
protected:
    void SetUp() override {
        VirtualMachineTest::SetUp();
        freeze_scene_clock(1);
        set_scene_finished_hook(nullptr);
    }
    void TearDown() override {
        freeze_scene_clock(0);
        set_scene_finished_hook(nullptr);
        VirtualMachineTest::TearDown();
    }
};
