// The show's fixed order run through its real scene table, as the main loop
// runs it in record mode, on the frozen clock.
#include <gtest/gtest.h>

#include <vector>

#include "../shell/machine_fixture.h"
#include "clock/frame_clock.h"
#include "scenes/scenes.h"
#include "shell/sequencer.h"

namespace {

class SceneTableTest : public FrozenShowTest {
protected:
    void SetUp() override {
        FrozenShowTest::SetUp();
        set_scene_table(scene_tick_table);
    }
};

struct Start {
    int scene;
    uint32_t pass;
};
std::vector<Start> starts;
uint32_t passes_run = 0;

void record_and_advance(int scene) {
    advance_sequence(scene);
    // A scene finishes on a pass; the next one starts on the pass after.
    if (!quit_requested.load()) starts.push_back({current_scene(), passes_run + 1});
}

// Runs whole passes of the sequencer as the main loop does in record mode.
uint32_t run_passes(uint32_t limit) {
    passes_run = 0;
    while (!quit_requested.load() && passes_run < limit) {
        run_scene_tick();
        advance_scene_clock();
        ++passes_run;
    }
    return passes_run;
}

void start_show(CycleEnd end) {
    starts.clear();
    start_sequence(end);
    set_scene_finished_hook(record_and_advance);
}

// A whole-show recording plays one cycle in the description's order, each
// scene from the frame the description gives it, and ends on its last frame.
TEST_F(SceneTableTest, UnlimitedRecordingIsOneCycleAsTheDescriptionCountsIt) {
    start_show(CycleEnd::end_show);
    EXPECT_EQ(run_passes(10 * kShowFrames), kShowFrames);
    EXPECT_EQ(quit_requested.load(), 1u);
    ASSERT_EQ(starts.size(), static_cast<size_t>(kShowPositions - 1));
    for (int p = 1; p < kShowPositions; ++p) {
        EXPECT_EQ(starts[p - 1].scene, scene_at(p)) << "position " << p;
        EXPECT_EQ(starts[p - 1].pass, position_first_frame(p)) << "position " << p;
    }
}

// In play mode the last position leads back to the first: the pause twice.
TEST_F(SceneTableTest, PlayModeWrapsWithThePauseTwice) {
    start_show(CycleEnd::loop);
    const uint32_t into_second_cycle = position_first_frame(1) + 5;
    EXPECT_EQ(run_passes(kShowFrames + into_second_cycle), kShowFrames + into_second_cycle);
    EXPECT_EQ(quit_requested.load(), 0u);
    ASSERT_EQ(starts.size(), static_cast<size_t>(kShowPositions + 1));
    EXPECT_EQ(starts[kShowPositions - 2].scene, 0);
    EXPECT_EQ(starts[kShowPositions - 1].scene, 0);
    EXPECT_EQ(starts[kShowPositions - 1].pass, kShowFrames);
    EXPECT_EQ(starts[kShowPositions].scene, scene_at(1));
    EXPECT_EQ(starts[kShowPositions].pass, kShowFrames + position_first_frame(1));
}

}  // namespace
