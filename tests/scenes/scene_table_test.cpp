// The show's fixed order run through its real scene table, as the main loop
// runs it in record mode, on the frozen clock.
#include <gtest/gtest.h>

#include <vector>

#include "../shell/machine_fixture.h"
#include "clock/frame_clock.h"
#include "scenes/scenes.h"
#include "shell/entry.h"
#include "shell/sequencer.h"

namespace {

class SceneTableTest : public VirtualMachineTest {
protected:
    void SetUp() override {
        VirtualMachineTest::SetUp();
        freeze_scene_clock(1);
        set_scene_table(scene_tick_table);
    }
    void TearDown() override {
        freeze_scene_clock(0);
        scene_finished_hook = nullptr;
        recording = 0;
        time_limited = 0;
        VirtualMachineTest::TearDown();
    }
};

std::vector<int> started_scenes;

void record_and_advance(int scene) {
    advance_sequence(scene);
    if (!quit_requested.load()) started_scenes.push_back(current_scene);
}

// Runs whole passes of the sequencer as the main loop does in record mode.
uint32_t run_passes(uint32_t limit) {
    uint32_t passes = 0;
    while (!quit_requested.load() && passes < limit) {
        run_scene_tick();
        advance_scene_clock();
        ++passes;
    }
    return passes;
}

TEST_F(SceneTableTest, UnlimitedRecordingIsOneCycleOf22220Passes) {
    recording = 1;
    time_limited = 0;
    started_scenes.clear();
    scene_finished_hook = record_and_advance;
    sequence_position = 0;
    start_scene(scene_order[0]);
    EXPECT_EQ(run_passes(100000), 22220u);
    EXPECT_EQ(quit_requested.load(), 1u);
    EXPECT_EQ(started_scenes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0}));
}

TEST_F(SceneTableTest, PlayModeWrapsWithSceneZeroTwice) {
    recording = 0;
    started_scenes.clear();
    scene_finished_hook = record_and_advance;
    sequence_position = 0;
    start_scene(scene_order[0]);
    EXPECT_EQ(run_passes(22220 + 71 + 5), 22220u + 71 + 5);
    EXPECT_EQ(quit_requested.load(), 0u);
    ASSERT_GE(started_scenes.size(), 17u);
    EXPECT_EQ(started_scenes[14], 0);
    EXPECT_EQ(started_scenes[15], 0);
    EXPECT_EQ(started_scenes[16], 1);
}

}  // namespace
