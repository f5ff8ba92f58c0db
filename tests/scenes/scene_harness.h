// Runs a scene on the frozen scene clock over a virtual-clock machine, with
// the frame buffer in mode 13h, and records the sound calls it makes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "../video/frame_pixels.h"
#include "audio/audio_engine.h"
#include "audio/audio_testing.h"
#include "audio/sound.h"
#include "clock/frame_clock.h"
#include "clock/show_end.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "scenes/scene_testing.h"
#include "scenes/toolkit.h"
#include "shell/entry.h"
#include "shell/sequencer.h"
#include "video/frame_buffer.h"

// One sound call as the scene made it, with the scene time it was made at.
struct RecordedCall {
    std::string operation;
    std::string path;
    std::vector<int64_t> args;
    uint32_t elapsed = 0;  // scene_elapsed() when the call came

    bool operator==(const RecordedCall& o) const {
        return operation == o.operation && path == o.path && args == o.args && elapsed == o.elapsed;
    }
};

inline std::ostream& operator<<(std::ostream& out, const RecordedCall& c) {
    out << c.operation << "(";
    if (!c.path.empty()) out << '"' << c.path << "\"";
    for (size_t i = 0; i < c.args.size(); ++i) out << (i || !c.path.empty() ? ", " : "") << c.args[i];
    return out << ") at " << c.elapsed;
}

inline std::vector<RecordedCall>& recorded_calls() {
    static std::vector<RecordedCall> calls;
    return calls;
}

// Called with each sound call before it is recorded (tests may let time pass).
inline std::function<void(const SoundCall&)>& sound_call_hook() {
    static std::function<void(const SoundCall&)> hook;
    return hook;
}

inline void record_sound_call(const SoundCall& call) {
    if (sound_call_hook()) sound_call_hook()(call);
    RecordedCall r;
    r.operation = call.operation;
    if (call.path) r.path = call.path;
    r.args.assign(call.args, call.args + call.arg_count);
    r.elapsed = scene_elapsed();
    recorded_calls().push_back(r);
}

inline int& scenes_finished() {
    static int count = 0;
    return count;
}

inline void count_finished_scene(int) { ++scenes_finished(); }

// FNV-1a over the frame buffer: compares whole pictures cheaply.
inline uint64_t frame_hash() {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < kFrameBytes; ++i) h = (h ^ frame_buffer[i]) * 1099511628211ull;
    return h;
}

inline int count_pixels(uint8_t colour) {
    int n = 0;
    for (int i = 0; i < kFrameBytes; ++i) n += frame_buffer[i] == colour;
    return n;
}

inline bool frame_all_zero() {
    for (int i = 0; i < kFrameBytes; ++i) {
        if (frame_buffer[i]) return false;
    }
    return true;
}

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        MachineConfig config;
        config.clock = ClockKind::virtual_time;
        config.sound_card = false;
        config.scan_out = false;
        machine_start(config);
        ASSERT_TRUE(alloc_frame_buffer());
        bios_set_video_mode(0x13);
        quit_requested.store(0);
        freeze_scene_clock(1);
        set_scene_finished_hook(count_finished_scene);
        scenes_finished() = 0;
        recorded_calls().clear();
        sound_call_hook() = nullptr;
        set_sound_call_observer(record_sound_call);
    }

    void TearDown() override {
        set_scene_allocator(nullptr);
        set_sound_call_observer(nullptr);
        sound_call_hook() = nullptr;
        audio_shutdown();
        if (!sound_dir_.empty()) {
            std::filesystem::current_path(saved_dir_);
            std::filesystem::remove_all(sound_dir_);
        }
        freeze_scene_clock(0);
        set_scene_finished_hook(nullptr);
        free_frame_buffer();
        machine_stop();
        quit_requested.store(0);
    }

    // Starts the sound without a card (as a recording does), with every
    // sample the scenes load present as a short fixture file under audios/
    // in a directory of this test's own, made the current one.
    void start_sound() {
        sound_dir_ = std::filesystem::temp_directory_path() /
                     ("amour_scenes_a_" + std::to_string(::getpid()));
        std::filesystem::create_directories(sound_dir_ / "audios");
        for (const char* name : {"souffle", "cri", "claque", "peau"}) {
            write_fixture_wav(sound_dir_ / "audios" / (std::string(name) + ".wav"));
        }
        saved_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(sound_dir_);
        audio_start_record();
        ASSERT_TRUE(audio_started());
    }

    // Calls tick once per frozen frame until the scene finishes; after each
    // pass that did not finish, on_pass gets the scene time of that pass.
    // Returns the number of passes, or -1 past the limit.
    static int run_scene(SceneTick tick, int limit,
                         const std::function<void(uint32_t elapsed)>& on_pass = nullptr) {
        const int finished_before = scenes_finished();
        for (int pass = 1; pass <= limit; ++pass) {
            tick();
            if (scenes_finished() != finished_before) return pass;
            if (on_pass) on_pass(scene_elapsed());
            advance_scene_clock();
        }
        return -1;
    }

    // Passes until the scene time reaches elapsed (the init pass included).
    static void run_until(SceneTick tick, uint32_t elapsed) {
        tick();
        while (scene_elapsed() < elapsed) {
            advance_scene_clock();
            tick();
        }
    }

    static std::vector<RecordedCall> calls_named(const char* operation) {
        std::vector<RecordedCall> out;
        for (const RecordedCall& c : recorded_calls()) {
            if (c.operation == operation) out.push_back(c);
        }
        return out;
    }

    // A tenth of a second of a 441 Hz tone, 8-bit mono PCM at 22050 Hz.
    static void write_fixture_wav(const std::filesystem::path& path) {
        std::vector<uint8_t> samples(2205);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(128 + ((i / 25) % 2 ? 40 : -40));
        auto u32 = [](std::vector<uint8_t>& v, uint32_t x) {
            for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
        };
        auto u16 = [](std::vector<uint8_t>& v, uint16_t x) {
            v.push_back(static_cast<uint8_t>(x));
            v.push_back(static_cast<uint8_t>(x >> 8));
        };
        std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
        u32(file, static_cast<uint32_t>(36 + samples.size()));
        for (char c : std::string("WAVEfmt ")) file.push_back(static_cast<uint8_t>(c));
        u32(file, 16);
        u16(file, 1);       // PCM
        u16(file, 1);       // mono
        u32(file, 22050);   // rate
        u32(file, 22050);   // bytes per second
        u16(file, 1);       // block
        u16(file, 8);       // bits
        for (char c : std::string("data")) file.push_back(static_cast<uint8_t>(c));
        u32(file, static_cast<uint32_t>(samples.size()));
        file.insert(file.end(), samples.begin(), samples.end());
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }

    std::filesystem::path sound_dir_;
    std::filesystem::path saved_dir_;

    // Ends a scene a test left running, as its own end would, so that the
    // next test starts it afresh.
    static void abandon(TimedScene& scene) {
        if (!scene.started) return;
        scene.release();
        scene.started = 0;
    }
};
