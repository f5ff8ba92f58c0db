// The show started again in the same process, as a jump in the window does:
// from power-on, with a fast run to its start frame. What it records from
// there is the same bytes whether the run is the process's first or follows
// runs that ended in the middle of scenes, by a time limit or by a jump.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "pc/machine.h"
#include "scenes/scenes.h"
#include "shell/entry.h"
#include "shell/sequencer.h"
#include "shell/show.h"
#include "video/glyph_tables.h"

namespace {

// One run of the show on the virtual clock, as the host entry starts it.
void run_show(uint32_t start_frame, std::vector<std::string> args) {
    MachineConfig config;
    config.rom_font_8x8 = glyphs_8x8;
    config.fast_run = start_frame > 0;
    machine_start(config);
    set_scene_table(scene_tick_table);
    set_start_frame(start_frame, machine_end_fast_run);
    args.insert(args.begin(), "amour");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    machine_launch(demo_main, static_cast<int>(args.size()), argv.data());
    machine_join();
    machine_stop();
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ShowRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_dir_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() / ("amour_restart_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(AMOUR_BUILD_DIR);  // where audios/ is
    }
    void TearDown() override {
        std::filesystem::current_path(saved_dir_);
        std::filesystem::remove_all(dir_);
    }
    // Two seconds recorded from `start`, without a closing fade.
    std::string record_from(uint32_t start, const std::string& name) {
        const std::filesystem::path file = dir_ / name;
        run_show(start, {"/REC", file.string(), "/FAST", "/TIME", "2", "/FADE", "0"});
        return file_bytes(file);
    }
    std::filesystem::path saved_dir_;
    std::filesystem::path dir_;
};

TEST_F(ShowRestartTest, ARunAfterOthersRecordsWhatTheFirstRunRecorded) {
    // In the letter burst, with its sounds playing: the scene's tables, the
    // mixer's voices and the waiting scenes' state all matter.
    const uint32_t start = position_first_frame(12) + 300;
    const std::string first = record_from(start, "first.avi");
    ASSERT_GT(first.size(), 100'000u);

    // A recording ended by its time limit inside the interlude's music.
    run_show(position_first_frame(13) + 200, {"/REC", (dir_ / "cut.avi").string(), "/FAST", "/TIME", "1"});
    // Play ended by a jump, wherever it stood when the jump came.
    std::thread jumper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        request_jump(1234);
    });
    run_show(position_first_frame(4), {});
    jumper.join();
    uint32_t jump = 0;
    ASSERT_TRUE(take_jump(&jump));
    EXPECT_EQ(jump, 1234u);
    EXPECT_FALSE(take_jump(&jump));  // once

    const std::string again = record_from(start, "again.avi");
    EXPECT_TRUE(first == again) << "the recordings differ from byte "
                                << std::distance(first.begin(),
                                                 std::mismatch(first.begin(), first.end(), again.begin()).first);
}

}  // namespace
