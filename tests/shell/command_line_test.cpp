// The command line, time texts and the frame report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/entry.h"

namespace {

// Time texts, option words and the frame report are checked from tables: each test runs its cases
// through one parser or formatter and compares the fields or text that come back. For the parser,
// the words of a case become an argv with a program name in front. The notes test also passes a
// callback, which collects the messages in a file-level vector that is emptied before each parse.
TEST(ParseTime, AcceptsSecondsAndMinutesSeconds) {
    struct Case { const char* text; uint32_t seconds; TimeKind kind; };
    constexpr TimeKind ok = TimeKind::well_formed, bad = TimeKind::malformed;
    constexpr TimeKind over_59 = TimeKind::seconds_over_59, too_long = TimeKind::too_long;
    // One side of the colon may be empty if the other has digits, so "2:" is 120 and ":45" is 45,
    // but ":" alone is malformed. Seconds over 59 still count in full: "1:75" gives 60 + 75 = 135
    // and only the kind tells it apart.
    const Case cases[] = {
        {"90", 90, ok}, {"1:30", 90, ok}, {"2:", 120, ok}, {":45", 45, ok}, {"0", 0, ok}, {"6:00", 360, ok},
        {"1:2:3", 0, bad}, {"10s", 0, bad}, {"", 0, bad}, {"abc", 0, bad}, {"1:x", 0, bad}, {" 5", 0, bad},
        {"2.5", 0, bad}, {"00:00:05", 0, bad}, {":", 0, bad},
        {"1:75", 135, over_59}, {":60", 60, over_59},
        // Frame counts (seconds x 70) must fit in 32 bits: longer times are cut.
        {"61356675", 61356675, ok}, {"1022611:15", 61356675, ok},
        {"61356676", 61356675, too_long}, {"1022611:16", 61356675, too_long},
        {"99999999999", 61356675, too_long}, {"1:99999999999999999999", 61356675, too_long},
        {"99999999999999999999:1", 61356675, too_long},
    };
    for (const Case& c : cases) {
        const TimeReading t = read_time(c.text);
        EXPECT_EQ(t.seconds, c.seconds) << '"' << c.text << '"';
        EXPECT_EQ(t.kind, c.kind) << '"' << c.text << '"';
        // parse_time gives the value without the kind, so a malformed text and a real "0" both
        // come back as 0.
        EXPECT_EQ(parse_time(c.text), c.seconds) << '"' << c.text << '"';
    }
    // The product is 45 below the largest 32-bit value, 4294967295, so one more second of 70
    // frames would wrap. It is taken in 64 bits so that the check itself cannot wrap.
    EXPECT_EQ(uint64_t{kLongestTime} * 70u, 4294967250u);
}

CommandLine parse(std::vector<std::string> words) {
    // Static, so that argument text the result may point to, such as the file name, outlives the
    // return. The next call replaces it, so read one result before parsing again.
    static std::vector<std::string> storage;
    storage = std::move(words);
    storage.insert(storage.begin(), "AMOUR.EXE");
    static std::vector<char*> argv;
    argv.clear();
    // Pointers are taken only once the program name is in: the insert moves the strings, and a
    // short string may keep its characters inside the object.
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
    // The first row shows the defaults. A time option takes the next word whatever it is, so in
    // "/TIME /REC" the second word is used up as a bad time and no recording starts. /REC does the
    // opposite and leaves a following option alone, keeping DEMO.AVI. Option names match in either
    // case and only as whole words.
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
        // After /REC a word beginning with '/' is the file, unless it is an option.
        {{"/REC", "/tmp/show.avi"}, 1, "/tmp/show.avi", 0, 0, 3, 1},
        {{"/REC", "/RECC", "/FAST"}, 1, "/RECC", 1, 0, 3, 1},
        {{"/REC", "out/show.avi"}, 1, "out/show.avi", 0, 0, 3, 1},
        {{"/REC", "/fast"}, 1, "DEMO.AVI", 1, 0, 3, 1},
        {{"/REC", "/Time", "10"}, 1, "DEMO.AVI", 0, 10, 3, 1},
        {{"/REC", "/fade", "2"}, 1, "DEMO.AVI", 0, 0, 2, 1},
        {{"/REC", "/NoIdle"}, 1, "DEMO.AVI", 0, 0, 3, 0},
        {{"/REC", "/rec", "x.avi"}, 1, "x.avi", 0, 0, 3, 1},
        {{"/REC", "/TIME", "99999999999"}, 1, "DEMO.AVI", 0, 61356675, 3, 1},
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

std::vector<std::string> notes_seen;
// Copies the text, so a note has to live only for the length of the call. The list is global
// because the callback receives nothing but the text.
void take_note(const char* text) { notes_seen.emplace_back(text); }

TEST(CommandLine, NotesSayWhatWasDroppedOrReadDoubtfully) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> notes;
    };
    // Notes come in the order of the words and quote them as typed, lower case included. A valid
    // "/FADE 0" is silent, while an unreadable fade is reported and means no fade, unlike a
    // missing one, which is ignored.
    const Case cases[] = {
        {{"/REC", "x.avi", "/FAST", "/TIME", "1:30", "/FADE", "0", "/NOIDLE"}, {}},
        {{"/REC", "/abs/path.avi", "/fast"}, {}},
        {{"/TIME", "5s"}, {"/TIME 5s: not a time (seconds or m:ss), ignored"}},
        {{"/time", "00:00:05"}, {"/time 00:00:05: not a time (seconds or m:ss), ignored"}},
        {{"/FADE", "abc"}, {"/FADE abc: not a time (seconds or m:ss), no fade"}},
        {{"/TIME", "1:75"}, {"/TIME 1:75: more than 59 seconds after the colon, read as 135 s"}},
        {{"/TIME", "61356676"}, {"/TIME 61356676: too long to count in frames, cut to 61356675 s"}},
        {{"/TIME", "/REC"}, {"/TIME /REC: not a time (seconds or m:ss), ignored"}},
        {{"/REC", "/FADE"}, {"/FADE without a time, ignored"}},
        {{"foo", "/RECC", "-h"},
         {"foo: not an option, ignored (see amour --help)", "/RECC: not an option, ignored (see amour --help)",
          "-h: not an option, ignored (see amour --help)"}},
        {{"/REC", "a.avi", "b.avi"}, {"b.avi: not an option, ignored (see amour --help)"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage = c.args;
        storage.insert(storage.begin(), "AMOUR.EXE");
        std::vector<char*> argv;
        for (std::string& w : storage) argv.push_back(w.data());
        notes_seen.clear();
        parse_command_line(static_cast<int>(argv.size()), argv.data(), take_note);
        // The first argument labels a failure, so every row needs at least one.
        EXPECT_EQ(notes_seen, c.notes) << c.args[0];
    }
}

TEST(FrameReport, FrenchDecimalsTruncate) {
    struct Case { uint32_t frames; const char* text; };
    // Hundredths are frames x 100 / 70, cut and not rounded: 69 frames make 98.57 and print 0,98,
    // and 22220 make 31742.86 and print 317,42.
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
