// The drawing steps of every drawing scene, into the frame buffer only, timed
// by time_steps (scene_steps.h).
#include <benchmark/benchmark.h>

#include "clock/frame_clock.h"
#include "scene_steps.h"
#include "scenes/scene01_point_of_light.h"
#include "scenes/scene02_sentence.h"
#include "scenes/scene03_star_flight.h"
#include "scenes/scene04_landscape.h"
#include "scenes/scene05_strings.h"
#include "scenes/scene06_hillside.h"
#include "scenes/scene07_word_tunnel.h"
#include "scenes/scene08_blobs.h"
#include "scenes/scene09_heartbeat_letters.h"
#include "scenes/scene10_seam.h"
#include "scenes/scene11_two_eyes.h"
#include "scenes/scene12_letter_burst.h"
#include "scenes/scene14_credits.h"
#include "scenes/scene_testing.h"

namespace {

// A draw that always draws, from one that takes scene milliseconds.
template <typename Draw>
std::function<bool(uint32_t)> at_ms(Draw draw) {
    // The returned function holds its own copy of draw, so a temporary lambda may be passed in. It
    // converts ticks to milliseconds inside the timed call and answers true each time, so
    // time_steps counts every step as drawn and adds no median_drawn_us counter.
    return [draw](uint32_t elapsed) {
        draw(ticks_to_ms(elapsed));
        return true;
    };
}

// The lambda hands e on in ticks, without the conversion at_ms makes; scene 2 does the same. The
// steps fall at ticks 2, 4, 6 and so on, below scene_length(1).
void BM_Scene01Step(benchmark::State& state) {
    time_steps(state, {"scene01", 2, scene_length(1), scene1_init, [](uint32_t e) {
                           draw_point_of_light(e);
                           return true;
                       }, scene1_release});
}

void BM_Scene02Step(benchmark::State& state) {
    time_steps(state, {"scene02", 2, scene_length(2), scene2_init, [](uint32_t e) {
                           draw_sentence(e);
                           return true;
                       }, scene2_release});
}

void BM_Scene03Step(benchmark::State& state) {
    time_steps(state, {"scene03", 2, scene_length(3), scene3_init, at_ms(draw_star_flight), scene3_release});
}

void BM_Scene04Step(benchmark::State& state) {
    // Passes on whether draw_landscape returned non-zero. Steps that returned 0 stay in the plain
    // median, and median_drawn_us then gives the median of the others.
    time_steps(state, {"scene04", 3, scene_length(4), scene4_init, [](uint32_t e) {
                           return draw_landscape(landscape_camera(ticks_to_ms(e))) != 0;
                       }, scene4_release});
}

void BM_Scene05Step(benchmark::State& state) {
    time_steps(state, {"scene05", 2, scene_length(5), scene5_init, at_ms(draw_strings), scene5_release});
}

void BM_Scene06Step(benchmark::State& state) {
    time_steps(state, {"scene06", 2, scene_length(6), scene6_init,
                       at_ms([](uint32_t ms) { draw_hillside(static_cast<int32_t>(ms)); }), scene6_release});
}

void BM_Scene07Step(benchmark::State& state) {
    time_steps(state, {"scene07", 2, scene_length(7), scene7_init, at_ms(draw_word_tunnel), scene7_release});
}

void BM_Scene08Step(benchmark::State& state) {
    time_steps(state, {"scene08", 2, scene_length(8), scene8_init, at_ms(draw_blobs), scene8_release});
}

void BM_Scene09Step(benchmark::State& state) {
    // The palette function is called after the step's draw, outside the timed span, so a picture
    // gets the colours of its own step. The written return type is needed: without it the lambda
    // would return a copy and not convert to the function pointer in SceneSteps. A picture time
    // must equal ticks_to_ms of some step exactly, or no file is written; by the e * 1000 / 70 of
    // scenes_a_bench.cpp, tick 42 gives 600.
    time_steps(state, {"scene09", 2, scene_length(9), scene9_init,
                       at_ms([](uint32_t ms) { draw_heartbeat_letters(static_cast<int32_t>(ms)); }), scene9_release,
                       []() -> const Palette& { return heartbeat_letters_state().palette_out; },
                       {600, 6000, 12000, 13200}});
}

void BM_Scene10Step(benchmark::State& state) {
    // draw_seam runs first, since its result is an argument of build_shown_palette, and the step's
    // time covers both. With no palette function given, this scene writes no pictures.
    time_steps(state, {"scene10", 2, scene_length(10), scene10_init, at_ms([](uint32_t ms) {
                           const int32_t at = static_cast<int32_t>(ms);
                           build_shown_palette(at, draw_seam(at));
                       }), scene10_release});
}

void BM_Scene11Step(benchmark::State& state) {
    time_steps(state, {"scene11", 2, scene_length(11), scene11_init,
                       at_ms([](uint32_t ms) { draw_two_eyes(static_cast<int32_t>(ms)); }), scene11_release,
                       []() -> const Palette& { return two_eyes_state().shown_palette; },
                       {1200, 2000, 7600, 13971}});
}

// 10971 and 11000 are neighbouring steps, ticks 768 and 770 at 70 ticks a second; BM_Scene12Burst
// times the later one alone.
void BM_Scene12Step(benchmark::State& state) {
    time_steps(state, {"scene12", 2, scene_length(12), scene12_init,
                       at_ms([](uint32_t ms) { draw_letter_burst(static_cast<int32_t>(ms)); }), scene12_release,
                       []() -> const Palette& { return letter_burst_state().palette_out; },
                       {1400, 10914, 10971, 11000, 11200, 11400, 12000, 13000, 14600}});
}

// Picture 28 is the first step: 2 ticks, 2 * 1000 / 70 rounded down.
void BM_Scene14Step(benchmark::State& state) {
    time_steps(state, {"scene14", 2, scene_length(14), scene14_init, at_ms(draw_credits), scene14_release,
                       []() -> const Palette& { return credits_state().palette; }, {28, 2000, 5000}});
}

}  // namespace

// The unit applies to the time of a whole iteration, which spans init, every step and release; the
// figures for single steps are in the counters, in microseconds.
BENCHMARK(BM_Scene01Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene02Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene03Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene04Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene05Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene06Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene07Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene08Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene09Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene10Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene11Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene12Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene14Step)->Unit(benchmark::kMillisecond);
