// Drawing steps of scenes 1, 2, 5 and 7 into the frame buffer only, and the
// preparation of scene 7's tunnel. A step benchmark draws every step of its
// scene in order, each step three times in a row (the fastest of the three
// is the step's time, keeping the machine's other work out); the counters
// give the median and the slowest step in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/music.h"
#include "platform/machine.h"
#include "platform/sb16.h"
#include "scenes/scene01_point_of_light.h"
#include "scenes/scene02_sentence.h"
#include "scenes/scene05_strings.h"
#include "scenes/scene07_word_tunnel.h"
#include "video/frame_buffer.h"
#include "bench_machine.h"

namespace {


constexpr int kRepeats = 3;

// Times draw(elapsed) for elapsed = step, 2 step, ... below duration. Steps
// that change state (the dust moves) see it changed three times per step,
// as they would at a higher frame rate.
void time_steps(benchmark::State& state, uint32_t step, uint32_t duration,
                const std::function<void(uint32_t elapsed)>& draw) {
    std::vector<double> step_us;
    for (auto _ : state) {
        step_us.clear();
        for (uint32_t e = step; e < duration; e += step) {
            double fastest = 1e30;
            for (int r = 0; r < kRepeats; ++r) {
                const auto t0 = std::chrono::steady_clock::now();
                draw(e);
                const auto t1 = std::chrono::steady_clock::now();
                fastest = std::min(fastest, std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
            step_us.push_back(fastest);
        }
        benchmark::ClobberMemory();
    }
    std::sort(step_us.begin(), step_us.end());
    state.counters["steps"] = static_cast<double>(step_us.size());
    state.counters["median_us"] = step_us[step_us.size() / 2];
    state.counters["slowest_us"] = step_us.back();
}

void BM_Scene01Step(benchmark::State& state) {
    ensure_machine();
    scene1_init();
    time_steps(state, 2, 980, draw_point_of_light);
    scene1_release();
}

void BM_Scene02Step(benchmark::State& state) {
    ensure_machine();
    scene2_init();
    time_steps(state, 2, 910, draw_sentence);
    scene2_release();
}

void BM_Scene05Step(benchmark::State& state) {
    ensure_machine();
    scene5_init();
    time_steps(state, 2, 1120, [](uint32_t e) { draw_strings(e * 1000u / 70u); });
    scene5_release();
}

void BM_Scene07Step(benchmark::State& state) {
    ensure_machine();
    scene7_init();
    time_steps(state, 2, 1120, [](uint32_t e) { draw_word_tunnel(e * 1000u / 70u); });
    scene7_release();
}

// The tables and the texture, the sound off (the pumps return at once).
void BM_Scene07Preparation(benchmark::State& state) {
    ensure_machine();
    scene7_init();
    for (auto _ : state) {
        build_tunnel_tables();
        build_tunnel_texture();
        benchmark::ClobberMemory();
    }
    scene7_release();
}

// The same with the card playing the music under it.
void BM_Scene07PreparationFed(benchmark::State& state) {
    time_fed_preparation(state, scene7_init, [] {
        build_tunnel_tables();
        build_tunnel_texture();
    }, scene7_release);
}

}  // namespace

BENCHMARK(BM_Scene01Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene02Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene05Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene07Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene07Preparation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene07PreparationFed)->Unit(benchmark::kMillisecond);
