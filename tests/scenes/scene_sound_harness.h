// A scene on the frozen clock with the show's own sound files
// (generated into the build directory), or with none at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "scene_harness.h"

// The scene generator, stepped independently.
inline uint32_t next_draw(uint32_t& state, uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
}

inline std::vector<int> palette_entry(const Palette& p, int i) {
    return {p[i * 3], p[i * 3 + 1], p[i * 3 + 2]};
}

class ShowSceneTest : public SceneTest {
protected:
    void SetUp() override {
        saved_dir_ = std::filesystem::current_path();
        SceneTest::SetUp();
    }
    void TearDown() override {
        SceneTest::TearDown();
        std::filesystem::current_path(saved_dir_);
        if (!empty_dir_.empty()) std::filesystem::remove_all(empty_dir_);
    }

    // Starts the sound without a card (as a recording does) with the
    // generated audios/ directory reachable.
    static void start_show_sound() {
        std::filesystem::current_path(AMOUR_BUILD_DIR);
        audio_start_record();
        ASSERT_TRUE(audio_started());
    }

    // From now on no sound file can be found: an empty directory is current.
    void hide_sound_files() {
        empty_dir_ = std::filesystem::temp_directory_path() /
                     ("amour_scene_sound_" + std::to_string(::getpid()));
        std::filesystem::create_directories(empty_dir_);
        std::filesystem::current_path(empty_dir_);
    }

    // Runs the scene to its end; the hash of the picture after each pass on
    // an even scene time (the init pass and every drawing).
    static std::vector<uint64_t> picture_hashes(SceneTick tick) {
        std::vector<uint64_t> hashes;
        run_scene(tick, 5000, [&](uint32_t elapsed) {
            if (elapsed % 2 == 0) hashes.push_back(frame_hash());
        });
        return hashes;
    }

private:
    std::filesystem::path saved_dir_;
    std::filesystem::path empty_dir_;
};
