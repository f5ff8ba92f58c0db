// The progress line's text: frames, the share of the total, the speed
// against real time and the time left at that speed.
#include "recorder/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RecordingProgress, LineSaysHowFarAndHowFast) {
    struct Case {
        uint32_t frames, total;
        double elapsed_s;
        const char* line;
    };
    const Case cases[] = {
        {0, 22220, 0.0, "amour: recording: 0 frames, 0 %"},
        {700, 22220, 0.0, "amour: recording: 700 frames, 3 %"},  // no time yet: no speed
        {7000, 22220, 1.0, "amour: recording: 7000 frames, 31 %, 100.0x real time, 0:02 left"},
        {700, 2800, 10.0, "amour: recording: 700 frames, 25 %, 1.0x real time, 0:30 left"},
        {70, 25200, 1.0, "amour: recording: 70 frames, 0 %, 1.0x real time, 5:59 left"},
        {2800, 2800, 0.5, "amour: recording: 2800 frames, 100 %, 80.0x real time, 0:00 left"},
    };
    for (const Case& c : cases) {
        char line[128];
        format_progress(line, sizeof line, c.frames, c.total, c.elapsed_s);
        EXPECT_EQ(std::string(line), c.line);
    }
}

}  // namespace
