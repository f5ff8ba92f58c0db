// The machine the scene benchmarks draw on: virtual clock without a card for
// drawing steps, real clock with the card for preparations fed with sound.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>

#include "audio/audio_engine.h"
#include "audio/music.h"
#include "pc/machine.h"
#include "pc/machine_testing.h"
#include "pc/sb16.h"
#include "video/frame_buffer.h"

inline void start_machine(ClockKind clock, bool card) {
    if (machine_running()) machine_stop();
    MachineConfig config;
    config.clock = clock;
    config.sound_card = card;
    config.scan_out = false;
    machine_start(config);
    if (!frame_buffer) alloc_frame_buffer();
}

// Scene inits show a black picture, which needs the machine.
inline void ensure_machine() {
    if (!machine_running()) start_machine(ClockKind::virtual_time, false);
}

// Runs `run` on the real clock with the card playing the music under it, so
// that every pump tops up the ring as it does in the show; the counters say
// whether the sound started and how many underruns the run caused. The
// machine is given back on the virtual clock without a card.
inline void with_fed_audio(benchmark::State& state, const std::function<void()>& run) {
    start_machine(ClockKind::real, true);
    // The generated audios/ directory sits in the build directory, one up.
    std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "..");
    const int32_t started = audio_start();
    if (started == 0) {
        music_load("audios\\nappe.s3m");
        music_start();
    }
    const uint32_t underruns = audio_underruns();
    run();
    state.counters["audio_status"] = started;
    state.counters["underruns"] = static_cast<double>(audio_underruns() - underruns);
    music_free();
    audio_shutdown();
    start_machine(ClockKind::virtual_time, false);
}

// Runs prepare once per iteration between the scene's init and release.
inline void time_preparation(benchmark::State& state, void (*init)(), void (*prepare)(), void (*release)()) {
    ensure_machine();
    init();
    for (auto _ : state) {
        prepare();
        benchmark::ClobberMemory();
    }
    release();
}

// A scene's preparation timed that way with the card playing under it.
inline void time_fed_preparation(benchmark::State& state, void (*init)(), void (*prepare)(), void (*release)()) {
    with_fed_audio(state, [&] { time_preparation(state, init, prepare, release); });
}
