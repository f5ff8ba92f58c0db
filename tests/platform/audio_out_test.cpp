// What becomes of a WAV file that cannot be made or written.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/audio_out.h"

namespace {

// A failed open leaves write_error at 0 although play is still called. /dev/full opens normally
// and refuses the data, so its error belongs to writing.
TEST(WavFileStatusTest, OpenAndWriteErrorsAreKept) {
    struct Case {
        std::string path;
        int open_error, write_error;
    };
    const Case cases[] = {
        {::testing::TempDir() + "amour_status.wav", 0, 0},
        {"/nonexistent-dir/x.wav", ENOENT, 0},
        {"/dev/full", 0, ENOSPC},
    };
    const std::vector<int16_t> second(22050, 7);
    for (const Case& c : cases) {
        {
            WavFileOut out(c.path);
            EXPECT_EQ(out.is_open(), c.open_error == 0) << c.path;
            EXPECT_EQ(wav_file_status().open_error, c.open_error) << c.path;
            out.play(second.data(), second.size());
            out.play(second.data(), 100);
        }
        // Read after the inner block has destroyed the writer, so an error that surfaces only when
        // buffered data is flushed on closing is included.
        const WavFileStatus status = wav_file_status();
        EXPECT_TRUE(status.made) << c.path;
        EXPECT_EQ(status.write_error, c.write_error) << c.path;
    }
}

}  // namespace
