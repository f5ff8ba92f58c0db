// Drawing steps and preparations of scenes 3, 4, 6, 8 and 10, into the frame
// buffer only. A step benchmark draws every step of its scene in order, each
// step three times in a row; a step's time is the fastest of its three, which
// keeps the machine's other work out of the figures. The counters give the
// median and the slowest step in microseconds.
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
#include "scenes/scene03_star_flight.h"
#include "scenes/scene04_landscape.h"
#include "scenes/scene06_hillside.h"
#include "scenes/scene08_blobs.h"
#include "scenes/scene10_seam.h"
#include "video/frame_buffer.h"
#include "bench_machine.h"

namespace {


// Times draw(ms) for every step of a scene (elapsed = step, 2 * step, ...
// below duration) and reports the median and the slowest step.
constexpr int kRepeats = 3;
// draw returns whether it drew anything; the median of the steps that drew
// is reported too when some did not.
void time_steps(benchmark::State& state, uint32_t step, uint32_t duration,
                const std::function<bool(uint32_t ms)>& draw) {
    std::vector<double> step_us, drawn_us;
    for (auto _ : state) {
        step_us.clear();
        drawn_us.clear();
        for (uint32_t e = step; e < duration; e += step) {
            double fastest = 1e30;
            bool drew = false;
            for (int r = 0; r < kRepeats; ++r) {
                const auto t0 = std::chrono::steady_clock::now();
                drew = draw(e * 1000u / 70u);
                const auto t1 = std::chrono::steady_clock::now();
                fastest = std::min(fastest, std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
            step_us.push_back(fastest);
            if (drew) drawn_us.push_back(fastest);
        }
        benchmark::ClobberMemory();
    }
    std::sort(step_us.begin(), step_us.end());
    state.counters["steps"] = static_cast<double>(step_us.size());
    state.counters["median_us"] = step_us[step_us.size() / 2];
    state.counters["slowest_us"] = step_us.back();
    if (drawn_us.size() < step_us.size() && !drawn_us.empty()) {
        std::sort(drawn_us.begin(), drawn_us.end());
        state.counters["median_drawn_us"] = drawn_us[drawn_us.size() / 2];
    }
}

void BM_Scene03Step(benchmark::State& state) {
    ensure_machine();
    scene3_init();
    time_steps(state, 2, 980, [](uint32_t ms) {
        draw_star_flight(ms);
        return true;
    });
    scene3_release();
}

void BM_Scene04Step(benchmark::State& state) {
    ensure_machine();
    scene4_init();
    time_steps(state, 3, 2800, [](uint32_t ms) { return draw_landscape(landscape_camera(ms)) != 0; });
    scene4_release();
}

void BM_Scene06Step(benchmark::State& state) {
    ensure_machine();
    scene6_init();
    time_steps(state, 2, 1120, [](uint32_t ms) {
        draw_hillside(static_cast<int32_t>(ms));
        return true;
    });
    scene6_release();
}

void BM_Scene08Step(benchmark::State& state) {
    ensure_machine();
    scene8_init();
    time_steps(state, 2, 2520, [](uint32_t ms) {
        draw_blobs(ms);
        return true;
    });
    scene8_release();
}

void BM_Scene10Step(benchmark::State& state) {
    ensure_machine();
    scene10_init();
    time_steps(state, 2, 3150, [](uint32_t ms) {
        const int32_t at = static_cast<int32_t>(ms);
        build_shown_palette(at, draw_seam(at));
        return true;
    });
    scene10_release();
}

void BM_Scene04Preparation(benchmark::State& state) {
    ensure_machine();
    scene4_init();
    for (auto _ : state) {
        generate_landscape();
        benchmark::ClobberMemory();
    }
    scene4_release();
}

void BM_Scene08Preparation(benchmark::State& state) {
    for (auto _ : state) {
        build_blob_tables();
        benchmark::ClobberMemory();
        state.PauseTiming();
        scene8_release();
        state.ResumeTiming();
    }
}

void BM_Scene10Preparation(benchmark::State& state) {
    ensure_machine();
    scene10_init();
    for (auto _ : state) {
        fill_seam_texture();
        benchmark::ClobberMemory();
    }
    scene10_release();
}

void BM_Scene04PreparationFed(benchmark::State& state) {
    time_fed_preparation(state, scene4_init, generate_landscape, scene4_release);
}

void BM_Scene08PreparationFed(benchmark::State& state) {
    time_fed_preparation(state, scene8_init, [] {
        scene8_release();
        build_blob_tables();
    }, scene8_release);
}

void BM_Scene10PreparationFed(benchmark::State& state) {
    time_fed_preparation(state, scene10_init, fill_seam_texture, scene10_release);
}

}  // namespace

BENCHMARK(BM_Scene03Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene04Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene06Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene08Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene10Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene04Preparation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene08Preparation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene10Preparation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene04PreparationFed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene08PreparationFed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene10PreparationFed)->Unit(benchmark::kMillisecond);
