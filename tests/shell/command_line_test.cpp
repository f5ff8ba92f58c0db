// The command line, time texts and the frame report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/entry.h"

namespace {

TEST(ParseTime, AcceptsSecondsAndMinutesSeconds) {
    struct Case { const char* text; uint32_t seconds; };
    const Case cases[] = {
        {"90", 90}, {"1:30", 90}, {"2:", 120}, {":45", 45}, {"0", 0}, {"6:00", 360},
        {"1:2:3", 0}, {"10s", 0}, {"", 0}, {"abc", 0}, {"1:x", 0}, {" 5", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_time(c.text), c.seconds) << '"' << c.text << '"';
}

CommandLine parse(std::vector<std::string> words) {
    static std::vector<std::string> storage;
    storage = std::move(words);
    storage.insert(storage.begin(), "AMOUR.EXE");
    static std::vector<char*> argv;
    argv.clear();
    for (std::string& w : storage) argv.push_back(w.data());
    return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, OptionRules) {
    struct Case {
        std::vector<std::string> args;
        uint32_t record;
        std::string file;
        uint32_t flags, limit, fade, idle;
    };
    const Case cases[] = {
        {{}, 0, "DEMO.AVI", 0, 0, 3, 1},
        {{"/rec"}, 1, "DEMO.AVI", 0, 0, 3, 1},
        {{"/REC", "/FAST"}, 1, "DEMO.AVI", 1, 0, 3, 1},
        {{"/Rec", "out.avi", "/time", "1:00", "/FADE", "5"}, 1, "out.avi", 0, 60, 5, 1},
        {{"/TIME"}, 0, "DEMO.AVI", 0, 0, 3, 1},
        {{"/TIME", "/REC"}, 0, "DEMO.AVI", 0, 0, 3, 1},
        {{"/REC", "/TIME", "abc"}, 1, "DEMO.AVI", 0, 0, 3, 1},
        {{"/FAST", "/TIME", "10"}, 0, "DEMO.AVI", 1, 10, 3, 1},
        {{"/noidle", "junk", "/FADE"}, 0, "DEMO.AVI", 0, 0, 3, 0},
        {{"/REC", "a.avi", "b.avi"}, 1, "a.avi", 0, 0, 3, 1},
        {{"/RECORD"}, 0, "DEMO.AVI", 0, 0, 3, 1},
    };
    for (const Case& c : cases) {
        CommandLine cl = parse(c.args);
        std::string where;
        for (const std::string& a : c.args) where += a + " ";
        EXPECT_EQ(cl.record, c.record) << where;
        EXPECT_EQ(std::string(cl.record_file), c.file) << where;
        EXPECT_EQ(cl.record_flags, c.flags) << where;
        EXPECT_EQ(cl.time_limit, c.limit) << where;
        EXPECT_EQ(cl.fade_length, c.fade) << where;
        EXPECT_EQ(cl.idle, c.idle) << where;
    }
}

TEST(FrameReport, FrenchDecimalsTruncate) {
    struct Case { uint32_t frames; const char* text; };
    const Case cases[] = {
        {0, "0 images, 0,00 s\n"},      {69, "69 images, 0,98 s\n"},
        {70, "70 images, 1,00 s\n"},    {71, "71 images, 1,01 s\n"},
        {140, "140 images, 2,00 s\n"},  {22220, "22220 images, 317,42 s\n"},
    };
    for (const Case& c : cases) {
        char line[64];
        format_frame_report(line, sizeof line, c.frames);
        EXPECT_STREQ(line, c.text);
    }
}

}  // namespace
