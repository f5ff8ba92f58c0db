// Drawing steps of scenes 9, 11, 12 and 14 into the frame buffer only, scene
// 11's irises and scene 12's burst step. A step benchmark runs its scene from
// the init through every step in order, once per iteration; a step's time is
// its fastest over the iterations, which keeps the machine's other work out
// of the figures while each step still sees the state its predecessors left.
// The counters give the median and the slowest step in microseconds.
//
// With AMOUR_FRAME_DIR set, the first run of each step benchmark also writes
// a few pictures there as PPM files, through the scene's own palette.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/music.h"
#include "bench_machine.h"
#include "platform/machine.h"
#include "platform/sb16.h"
#include "scenes/scene09_heartbeat_letters.h"
#include "scenes/scene11_two_eyes.h"
#include "scenes/scene12_letter_burst.h"
#include "scenes/scene14_credits.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

namespace {


double micros_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// frame_buffer through a palette, 6-bit components widened to 8.
void write_ppm(const std::string& name, const Palette& palette) {
    const char* dir = std::getenv("AMOUR_FRAME_DIR");
    if (!dir) return;
    std::FILE* f = std::fopen((std::filesystem::path(dir) / (name + ".ppm")).c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", kScreenWidth, kScreenHeight);
    for (int i = 0; i < kFrameBytes; ++i) {
        const uint8_t* entry = palette.data() + frame_buffer[i] * 3;
        for (int c = 0; c < 3; ++c) std::fputc(entry[c] * 255 / 63, f);
    }
    std::fclose(f);
}

struct SceneSteps {
    const char* name;
    uint32_t step;
    uint32_t duration;
    void (*init)();
    void (*draw)(uint32_t ms);
    void (*release)();
    const Palette& (*palette)();
    std::vector<uint32_t> pictures_ms;  // steps written as pictures
};

void time_steps(benchmark::State& state, const SceneSteps& scene) {
    ensure_machine();
    std::vector<double> fastest;
    bool first_run = true;
    for (auto _ : state) {
        scene.init();
        size_t k = 0;
        for (uint32_t e = scene.step; e < scene.duration; e += scene.step, ++k) {
            const uint32_t ms = e * 1000u / 70u;
            const auto t0 = std::chrono::steady_clock::now();
            scene.draw(ms);
            const double us = micros_since(t0);
            if (k == fastest.size()) fastest.push_back(us);
            fastest[k] = std::min(fastest[k], us);
            const auto& pictures = scene.pictures_ms;
            if (first_run && std::find(pictures.begin(), pictures.end(), ms) != pictures.end()) {
                write_ppm(std::string(scene.name) + "_" + std::to_string(ms), scene.palette());
            }
        }
        scene.release();
        first_run = false;
        benchmark::ClobberMemory();
    }
    std::vector<double> sorted = fastest;
    std::sort(sorted.begin(), sorted.end());
    state.counters["steps"] = static_cast<double>(sorted.size());
    state.counters["median_us"] = sorted[sorted.size() / 2];
    state.counters["slowest_us"] = sorted.back();
    const size_t slowest_step = static_cast<size_t>(std::max_element(fastest.begin(), fastest.end()) - fastest.begin());
    state.counters["slowest_at_ms"] = static_cast<double>((slowest_step + 1) * scene.step * 1000 / 70);
}

void BM_Scene09Step(benchmark::State& state) {
    time_steps(state, {"scene09", 2, 980, scene9_init,
                       [](uint32_t ms) { draw_heartbeat_letters(static_cast<int32_t>(ms)); }, scene9_release,
                       []() -> const Palette& { return heartbeat_letters_state().palette_out; },
                       {600, 6000, 12000, 13200}});
}

void BM_Scene11Step(benchmark::State& state) {
    time_steps(state, {"scene11", 2, 980, scene11_init, [](uint32_t ms) { draw_two_eyes(static_cast<int32_t>(ms)); },
                       scene11_release, []() -> const Palette& { return two_eyes_state().shown_palette; },
                       {1200, 2000, 7600, 13971}});
}

void BM_Scene12Step(benchmark::State& state) {
    time_steps(state, {"scene12", 2, 1260, scene12_init,
                       [](uint32_t ms) { draw_letter_burst(static_cast<int32_t>(ms)); }, scene12_release,
                       []() -> const Palette& { return letter_burst_state().palette_out; },
                       {1400, 10914, 10971, 11000, 11200, 11400, 12000, 13000, 14600}});
}

void BM_Scene14Step(benchmark::State& state) {
    time_steps(state, {"scene14", 2, 644, scene14_init, draw_credits, scene14_release,
                       []() -> const Palette& { return credits_state().palette; }, {28, 2000, 5000}});
}

// Both irises, as the init makes them.
void make_both_irises() {
    TwoEyes& s = two_eyes_state();
    free_image(s.iris_left);
    free_image(s.iris_right);
    make_iris(s.iris_left, kWarmIrisBase, 0);
    make_iris(s.iris_right, kCoolIrisBase, 1);
}

void BM_Scene11Irises(benchmark::State& state) {
    ensure_machine();
    scene11_init();
    for (auto _ : state) {
        make_both_irises();
        benchmark::ClobberMemory();
    }
    scene11_release();
}

// The step of the burst, from the state of the step before it.
void burst_step(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        scene12_init();
        draw_letter_burst(10971);
        state.ResumeTiming();
        draw_letter_burst(11000);
        benchmark::ClobberMemory();
        state.PauseTiming();
        scene12_release();
        state.ResumeTiming();
    }
    state.counters["particles"] = letter_burst_state().particle_count;
}

void BM_Scene12Burst(benchmark::State& state) {
    ensure_machine();
    burst_step(state);
}

void BM_Scene11IrisesFed(benchmark::State& state) {
    time_fed_preparation(state, scene11_init, make_both_irises, scene11_release);
}

void BM_Scene12BurstFed(benchmark::State& state) {
    with_fed_audio(state, [&] { burst_step(state); });
}

}  // namespace

BENCHMARK(BM_Scene09Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene11Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene12Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene14Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene11Irises)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene12Burst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene11IrisesFed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene12BurstFed)->Unit(benchmark::kMicrosecond);
