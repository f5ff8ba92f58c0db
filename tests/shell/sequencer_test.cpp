// The scene contract, the timed pattern and the fixed order, on the frozen clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "clock/frame_clock.h"
#include "machine_fixture.h"
#include "shell/sequencer.h"

namespace {

// Scenes are driven by hand here: a tick is called, then the frozen clock is moved, so every
// elapsed time is exact. The scene callbacks are plain functions that record their calls in
// file-level counters and in a list of draws, which SetUp empties before each test. The finished
// hook raises the counter that stops run_until_finished. The last test swaps the scenes for a
// table of functions that note their own number.
struct Draw { uint32_t elapsed; ScenePhase phase; uint32_t progress; };

std::vector<Draw> draws;
int inits = 0, releases = 0, finishes = 0;

void on_init() { ++inits; }
void on_draw(uint32_t e, ScenePhase ph, uint32_t p) { draws.push_back({e, ph, p}); }
void on_release() { ++releases; }
void on_finished(int) { ++finishes; }

class SequencerTest : public FrozenShowTest {
protected:
    void SetUp() override {
        FrozenShowTest::SetUp();
        draws.clear();
        inits = releases = finishes = 0;
        // Has to follow the base SetUp, which clears the hook.
        set_scene_finished_hook(on_finished);
    }
    // Calls `tick` once per frozen frame until the scene finishes; returns the calls made.
    static int run_until_finished(SceneTick tick, int limit) {
        // The clock moves only after a pass that did not finish, so the first call sees the
        // starting tick and a scene of n ticks ends on call n + 1. The finish counter must be 0 on
        // entry, or the first call would already look like the last. Reaching the limit gives -1.
        for (int calls = 1; calls <= limit; ++calls) {
            tick();
            if (finishes) return calls;
            advance_scene_clock();
        }
        return -1;
    }
};

TEST_F(SequencerTest, WaitingScenesLastTheirTicksPlusOnePass) {
    EXPECT_EQ(run_until_finished(scene00_tick, 10000), static_cast<int>(scene_length(0)) + 1);
    // Without this the second run would stop after one call.
    finishes = 0;
    EXPECT_EQ(run_until_finished(scene13_tick, 10000), static_cast<int>(scene_length(13)) + 1);
}

TEST_F(SequencerTest, TimedSceneDrawsEveryStepAndFinishesAtItsDuration) {
    // Static, so that the lambda can use it without a capture and still convert to a plain
    // function pointer.
    static TimedScene scene{10, 0, 0, 2, on_init, on_draw, on_release};
    // Calls fall at elapsed 0 to 10, which makes 11: the one at 0 only sets up, the one at 10
    // finishes without drawing, and the step of 2 leaves draws at 2, 4, 6 and 8.
    EXPECT_EQ(run_until_finished([] { run_timed_scene(scene); }, 100), 11);
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(scene.started, 0u);
    std::vector<uint32_t> at;
    for (const Draw& d : draws) at.push_back(d.elapsed);
    EXPECT_EQ(at, (std::vector<uint32_t>{2, 4, 6, 8}));
    // Without fades the scene is always in its main phase.
    for (const Draw& d : draws) {
        EXPECT_EQ(d.phase, phase_main);
        EXPECT_EQ(d.progress, d.elapsed * 1000 / 10);
    }
}

TEST_F(SequencerTest, PhasesAndProgressFollowTheFades) {
    static TimedScene scene{100, 20, 30, 1, on_init, on_draw, on_release};
    run_until_finished([] { run_timed_scene(scene); }, 200);
    ASSERT_EQ(draws.size(), 99u);
    struct Expect { uint32_t elapsed; ScenePhase phase; uint32_t progress; };
    // Progress is in thousandths of the current phase, cut to a whole number. The fades leave a
    // main phase of 50 ticks, from 20 to 69, so 69 gives 49 x 1000 / 50 = 980 and 99 gives 29 x
    // 1000 / 30 = 966. A boundary tick belongs to the phase it opens.
    const Expect expected[] = {
        {1, phase_in, 50}, {19, phase_in, 950}, {20, phase_main, 0}, {69, phase_main, 980},
        {70, phase_out, 0}, {99, phase_out, 966},
    };
    for (const Expect& e : expected) {
        // With a step of 1 the first draw is at elapsed 1, so the draw for tick e is at index e -
        // 1.
        const Draw& d = draws[e.elapsed - 1];
        EXPECT_EQ(d.elapsed, e.elapsed);
        EXPECT_EQ(d.phase, e.phase) << e.elapsed;
        EXPECT_EQ(d.progress, e.progress) << e.elapsed;
    }
}

TEST_F(SequencerTest, AJumpOfManyTicksDrawsOnceAndContinuesFromTheNewTime) {
    static TimedScene scene{1000, 0, 0, 2, on_init, on_draw, on_release};
    run_timed_scene(scene);  // init at 0
    for (int i = 0; i < 50; ++i) advance_scene_clock();
    run_timed_scene(scene);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].elapsed, 50u);
    advance_scene_clock();
    run_timed_scene(scene);
    // The missed steps are not made up: after the draw at 50 the next is due at 52, so 51 draws
    // nothing.
    EXPECT_EQ(draws.size(), 1u);
    advance_scene_clock();
    run_timed_scene(scene);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1].elapsed, 52u);
    // The scene is static and was left before its end, so its start mark is cleared by hand.
    scene.started = 0;
}

// An init that takes five ticks: a scene timed from before its init has
// them behind it when it first draws, one timed from after has not.
TEST_F(SequencerTest, ASceneTimedFromAfterItsInitDoesNotCountTheInit) {
    static void (*const slow_init)() = [] {
        ++inits;
        for (int i = 0; i < 5; ++i) advance_scene_clock();
    };
    for (SceneClockStart start : {clock_before_init, clock_after_init}) {
        TimedScene scene{20, 0, 0, 2, slow_init, on_draw, on_release, start};
        draws.clear();
        const uint32_t before = scene_ticks();
        run_timed_scene(scene);
        // The show's clock moves by 5 in both cases; only the scene's own count differs.
        EXPECT_EQ(scene_ticks(), before + 5);
        EXPECT_EQ(scene_elapsed(), start == clock_after_init ? 0u : 5u) << start;
        advance_scene_clock();
        run_timed_scene(scene);
        ASSERT_EQ(draws.size(), 1u) << start;
        EXPECT_EQ(draws[0].elapsed, start == clock_after_init ? 1u : 6u) << start;
        // The scene never reaches its end here, so the test releases it.
        scene.release();
    }
}

std::vector<int> ticked;
// A table entry is a bare function pointer and cannot carry a number, so each number gets its own
// function.
template <int N>
void note_tick() { ticked.push_back(N); }

// A table of kSceneCount entries, each noting its own number.
template <int... N>
constexpr std::array<SceneTick, kSceneCount> noting_table(std::integer_sequence<int, N...>) {
    return {note_tick<N>...};
}

TEST_F(SequencerTest, RunSceneTickRunsTheTableEntryOfTheCurrentSceneOnly) {
    static const std::array<SceneTick, kSceneCount> entries = noting_table(std::make_integer_sequence<int, kSceneCount>());
    static SceneTick table[kSceneCount];
    std::copy(entries.begin(), entries.end(), table);
    ticked.clear();
    set_scene_table(table);
    constexpr int last = kSceneCount - 1;
    // The last three numbers lie outside the table: they must run no entry and, as checked below,
    // report no finish.
    for (int scene : {0, 7, last, -1, last + 1, 127}) {
        start_scene(scene);
        run_scene_tick();
    }
    EXPECT_EQ(ticked, (std::vector<int>{0, 7, last}));
    EXPECT_EQ(finishes, 0);
}

}  // namespace
