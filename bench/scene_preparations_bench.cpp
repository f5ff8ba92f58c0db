// What scenes compute before their first picture or at one step out of the
// ordinary: the tables and textures of scenes 4, 7, 8 and 10, scene 11's
// irises and scene 12's burst step. Each on its own with the sound off (the
// pumps return at once), and again with the card playing the music under it
// (the Fed benchmarks, see with_fed_audio).
#include <benchmark/benchmark.h>

#include "bench_machine.h"
#include "scenes/scene04_landscape.h"
#include "scenes/scene07_word_tunnel.h"
#include "scenes/scene08_blobs.h"
#include "scenes/scene10_seam.h"
#include "scenes/scene11_two_eyes.h"
#include "scenes/scene12_letter_burst.h"

namespace {

void build_tunnel() {
    build_tunnel_tables();
    build_tunnel_texture();
}

// Both irises, as the init makes them.
void make_both_irises() {
    TwoEyes& s = two_eyes_state();
    free_image(s.iris_left);
    free_image(s.iris_right);
    make_iris(s.iris_left, kWarmIrisBase, 0);
    make_iris(s.iris_right, kCoolIrisBase, 1);
}

// The blob tables from nothing: the init's own are released first.
void rebuild_blob_tables() {
    scene8_release();
    build_blob_tables();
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

void BM_Scene04Preparation(benchmark::State& state) {
    time_preparation(state, scene4_init, generate_landscape, scene4_release);
}

void BM_Scene07Preparation(benchmark::State& state) {
    time_preparation(state, scene7_init, build_tunnel, scene7_release);
}

void BM_Scene08Preparation(benchmark::State& state) {
    time_preparation(state, scene8_init, rebuild_blob_tables, scene8_release);
}

void BM_Scene10Preparation(benchmark::State& state) {
    time_preparation(state, scene10_init, fill_seam_texture, scene10_release);
}

void BM_Scene11Irises(benchmark::State& state) {
    time_preparation(state, scene11_init, make_both_irises, scene11_release);
}

void BM_Scene12Burst(benchmark::State& state) {
    ensure_machine();
    burst_step(state);
}

void BM_Scene04PreparationFed(benchmark::State& state) {
    time_fed_preparation(state, scene4_init, generate_landscape, scene4_release);
}

void BM_Scene07PreparationFed(benchmark::State& state) {
    time_fed_preparation(state, scene7_init, build_tunnel, scene7_release);
}

void BM_Scene08PreparationFed(benchmark::State& state) {
    time_fed_preparation(state, scene8_init, rebuild_blob_tables, scene8_release);
}

void BM_Scene10PreparationFed(benchmark::State& state) {
    time_fed_preparation(state, scene10_init, fill_seam_texture, scene10_release);
}

void BM_Scene11IrisesFed(benchmark::State& state) {
    time_fed_preparation(state, scene11_init, make_both_irises, scene11_release);
}

void BM_Scene12BurstFed(benchmark::State& state) {
    with_fed_audio(state, [&] { burst_step(state); });
}

}  // namespace

BENCHMARK(BM_Scene04Preparation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene07Preparation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene08Preparation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene10Preparation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene11Irises)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene12Burst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene04PreparationFed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene07PreparationFed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene08PreparationFed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene10PreparationFed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene11IrisesFed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene12BurstFed)->Unit(benchmark::kMicrosecond);
