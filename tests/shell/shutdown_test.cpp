// The one teardown: the normal end and an early end (fonts without storage)
// undo the same start-up, the recording included.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "clock/frame_clock.h"
#include "clock/show_end.h"
#include "machine_fixture.h"
#include "recorder/recorder.h"
#include "shell/entry.h"
#include "video/font.h"

namespace {

// The show is started as for a recording, then font storage is refused, which forces the early
// end. The exit arrives as a MachineExit exception, so the test can go on to check the video mode,
// the interrupt vectors, the frame buffer and the finished file. The original vectors have to be
// read before start-up replaces them.
void* refuse_all(std::size_t) { return nullptr; }

uint32_t read_u32(std::FILE* f, long at) {
    uint8_t b[4] = {};
    std::fseek(f, at, SEEK_SET);
    if (std::fread(b, 1, 4, f) != 4) return 0;
    // Puts the bytes together low end first, whatever the host's order. The top byte is widened to
    // unsigned before its shift, so that it cannot run into a sign bit.
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

class ShutdownTest : public VirtualMachineTest {
protected:
    void TearDown() override {
        // The allocator and the shutdown sequence outlive a test, so both are cleared for the next
        // one.
        set_font_allocator(nullptr);
        set_shutdown_sequence(nullptr);
        std::remove(path_.c_str());
        VirtualMachineTest::TearDown();
    }
    std::string path_ = ::testing::TempDir() + "shutdown_early_end.avi";
};

TEST_F(ShutdownTest, FontsWithoutStorageEndTheShowInTextModeWithTheRecordingFinished) {
    const InterruptHandler bios_timer = get_interrupt_vector(8).handler;
    const InterruptHandler bios_keyboard = get_interrupt_vector(9).handler;
    // Start-up as the entry does it, recording.
    start_frame_clock();
    install_keyboard_handler();
    ASSERT_EQ(recorder_start(path_.c_str(), kRecordFast), recorder_ok);
    set_shutdown_sequence(shutdown_demo);
    // Shows that the timer vector really was replaced; otherwise the check that it was restored
    // would prove nothing.
    ASSERT_NE(get_interrupt_vector(8).handler, bios_timer);

    set_font_allocator(refuse_all);
    // Stays -1 if no exit is thrown, which fails the check below.
    int exit_code = -1;
    try {
        build_font_tall();
    } catch (const MachineExit& e) {
        exit_code = e.code;
    }
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(machine_video_mode(), 3);
    EXPECT_EQ(get_interrupt_vector(8).handler, bios_timer);
    EXPECT_EQ(get_interrupt_vector(9).handler, bios_keyboard);
    EXPECT_EQ(frame_buffer, nullptr);
    // Finished: the RIFF size covers the whole file, index included.
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    EXPECT_GT(size, 8);
    // The size field at offset 4 leaves out the 8 bytes up to its own end: a file of 1000 bytes
    // would hold 992.
    EXPECT_EQ(read_u32(f, 4), static_cast<uint32_t>(size - 8));
    std::fclose(f);
}

}  // namespace
