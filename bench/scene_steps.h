// The one way the scene benchmarks time drawing steps. Each iteration runs
// the scene from its init through every step in order, as the show does, and
// releases it; a step's time is its fastest over the iterations, which keeps
// the machine's other work out of the figures while each step still sees the
// state its predecessors left. The counters give the number of steps, the
// median and the slowest step in microseconds and when the slowest came.
//
// With AMOUR_FRAME_DIR set, the first iteration also writes the pictures of
// the steps named in pictures_ms there as PPM files, through the scene's
// own palette.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_machine.h"
#include "clock/frame_clock.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

struct SceneSteps {
    const char* name;
    uint32_t step;      // ticks between drawings
    uint32_t duration;  // ticks; steps at step, 2 step, ... below it
    void (*init)();
    // Draws the step at `elapsed` ticks; false when it left the picture out.
    std::function<bool(uint32_t elapsed)> draw;
    void (*release)();
    const Palette& (*palette)() = nullptr;  // for the pictures
    std::vector<uint32_t> pictures_ms = {};
};

// frame_buffer through a palette, 6-bit components widened to 8.
inline void write_ppm(const std::string& name, const Palette& palette) {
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

inline double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline void time_steps(benchmark::State& state, const SceneSteps& scene) {
    ensure_machine();
    std::vector<double> fastest;
    std::vector<bool> drew;
    bool first_run = true;
    for (auto _ : state) {
        scene.init();
        size_t k = 0;
        for (uint32_t e = scene.step; e < scene.duration; e += scene.step, ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            const bool drawn = scene.draw(e);
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            if (k == fastest.size()) {
                fastest.push_back(us);
                drew.push_back(drawn);
            }
            fastest[k] = std::min(fastest[k], us);
            const uint32_t ms = ticks_to_ms(e);
            const auto& pictures = scene.pictures_ms;
            if (first_run && scene.palette && std::find(pictures.begin(), pictures.end(), ms) != pictures.end()) {
                write_ppm(std::string(scene.name) + "_" + std::to_string(ms), scene.palette());
            }
        }
        scene.release();
        first_run = false;
        benchmark::ClobberMemory();
    }
    state.counters["steps"] = static_cast<double>(fastest.size());
    state.counters["median_us"] = median_of(fastest);
    state.counters["slowest_us"] = *std::max_element(fastest.begin(), fastest.end());
    const size_t slowest_step = static_cast<size_t>(std::max_element(fastest.begin(), fastest.end()) - fastest.begin());
    state.counters["slowest_at_ms"] = static_cast<double>(ticks_to_ms((slowest_step + 1) * scene.step));
    // Steps that left the picture out (nothing visible) would pull the median
    // down; the median of those that drew is given beside it.
    std::vector<double> drawn_us;
    for (size_t i = 0; i < fastest.size(); ++i) {
        if (drew[i]) drawn_us.push_back(fastest[i]);
    }
    if (drawn_us.size() < fastest.size() && !drawn_us.empty()) state.counters["median_drawn_us"] = median_of(drawn_us);
}
