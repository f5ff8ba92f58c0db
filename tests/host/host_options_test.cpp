/*
 * Checks how the command line is split between the host's own options and the arguments handed on
 * to the show. Most tests go through parse(), which builds an argument vector like the one main()
 * gets and returns both parts. A mistake in the arguments comes back as text in the options' error
 * field, which is empty when they were accepted. The layout of the help text and the count of
 * usable processors are checked apart from parsing, the latter by changing the CPU affinity of a
 * thread made for it.
 */
#include "host/host_options.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// `show` holds copies of the arguments left for the show. The pointers in options.show_args may
// refer to strings that live only inside parse(), so tests compare `show` and leave those pointers
// alone.
struct Parsed {
    HostOptions options;
    std::vector<std::string> show;
};

Parsed parse(std::vector<std::string> args) {
    // The program name must go in before the pointers are collected: inserting moves the strings
    // and would leave earlier pointers dangling.
    args.insert(args.begin(), "amour");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // As for main(), a null pointer ends the vector but is not counted: args.size() is the number
    // of arguments without it.
    argv.push_back(nullptr);
    Parsed p{parse_host_options(static_cast<int>(args.size()), argv.data()), {}};
    // The show's arguments must end with a null pointer too, so that they can be passed on as
    // another argv. The loop below leaves it out of the copies.
    EXPECT_EQ(p.options.show_args.back(), nullptr);
    for (char* a : p.options.show_args) {
        if (a) p.show.emplace_back(a);
    }
    return p;
}

TEST(HostOptionsTest, HostOptionsAreTakenOutAndTheRestKeepsItsOrder) {
    const Parsed p = parse({"--headless", "/REC", "show.avi", "--stats", "/FAST", "--no-sound-card", "--fullscreen"});
    EXPECT_TRUE(p.options.error.empty());
    EXPECT_TRUE(p.options.headless);
    EXPECT_TRUE(p.options.fullscreen);
    EXPECT_TRUE(p.options.stats);
    EXPECT_TRUE(p.options.no_sound_card);
    EXPECT_FALSE(p.options.clock_given);
    EXPECT_EQ(p.show, (std::vector<std::string>{"amour", "/REC", "show.avi", "/FAST"}));
}

TEST(HostOptionsTest, ValuesComeAfterAnEqualsSignOrAsTheNextArgument) {
    struct Case {
        std::vector<std::string> args;
        bool real;
        std::string audio_out;
        std::vector<std::string> show;
    };
    // A "--" ends the host's options and is itself dropped, so the --headless behind it reaches
    // the show. An unknown argument with one dash, like -x, is passed on, whereas an unknown one
    // with two dashes is an error.
    const Case cases[] = {
        {{"--clock=real"}, true, "", {"amour"}},
        {{"--clock", "virtual", "/TIME", "5"}, false, "", {"amour", "/TIME", "5"}},
        {{"--audio-out", "out.wav", "/REC"}, false, "out.wav", {"amour", "/REC"}},
        {{"--audio-out=b.wav", "--clock=real"}, true, "b.wav", {"amour"}},
        {{"--", "--headless", "/REC"}, false, "", {"amour", "--headless", "/REC"}},
        {{"-x", "/noidle"}, false, "", {"amour", "-x", "/noidle"}},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_TRUE(p.options.error.empty()) << p.options.error;
        // Cases without --clock expect a clock that is not the real one.
        EXPECT_EQ(p.options.clock == ClockKind::real, c.real) << c.args[0];
        EXPECT_EQ(p.options.audio_out, c.audio_out) << c.args[0];
        EXPECT_EQ(p.show, c.show) << c.args[0];
        EXPECT_FALSE(p.options.headless);
    }
}

// A start time is the frame that shows at that time: 70 a second, a
// fraction of a frame counting as the frame it falls in.
TEST(HostOptionsTest, StartTimesAreFramesOfTheRecording) {
    // 3:45.5 is 225.5 s, times 70 is frame 15785. 0.0142 s is 0.994 frames and so still frame 0,
    // while 0.0143 s is 1.001 and frame 1. The last case is the largest whole second whose frame
    // fits 32 bits; one second more gives 4294967320 and is among the mistakes below.
    const std::pair<std::vector<std::string>, uint32_t> cases[] = {
        {{}, 0},
        {{"--start=0"}, 0},
        {{"--start", "2:00"}, 8400},
        {{"--start=120"}, 8400},
        {{"--start=3:45.5"}, 15785},
        {{"--start=0.0142"}, 0},
        {{"--start=0.0143"}, 1},
        {{"--start=317.41429"}, 22219},
        {{"--start=61356675"}, 4294967250u},
    };
    for (const auto& [args, frame] : cases) {
        const Parsed p = parse(args);
        EXPECT_TRUE(p.options.error.empty()) << p.options.error;
        // No --start and --start=0 both have the value 0 but differ in kind, so the two can be
        // told apart.
        EXPECT_EQ(p.options.start.kind, args.empty() ? StartPoint::Kind::beginning : StartPoint::Kind::frame);
        EXPECT_EQ(p.options.start.value, frame) << (args.empty() ? "none" : args.back());
    }
    // A scene is named by its number; where it starts is the show's business.
    const Parsed scene = parse({"--start=scene:12"});
    EXPECT_EQ(scene.options.start.kind, StartPoint::Kind::scene);
    // For a scene the same field holds the scene's number instead of a frame.
    EXPECT_EQ(scene.options.start.value, 12u);
}

TEST(HostOptionsTest, MistakesAreUsageErrors) {
    // Options may not be shortened (--head), and those that are plain switches take no value.
    // After a colon the seconds need two digits below 60, and a fraction needs digits on both
    // sides of its point. An empty name in the hardware list, as after "ring0,", is an error too.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"--clock=fast"}, {"--audio-out"}, {"--headless=yes"}, {"--clock"}, {"--head"}, {"--fullscreen=no"},
        {"--hardware=busy"}, {"--hardware=ring0,"}, {"--hardware="}, {"--quit-after=abc"},
        {"--quit-after=-1"}, {"--quit-after=5s"}, {"--quit-after"}, {"--scenes=all"},
        {"--start"}, {"--start="}, {"--start=1:5"}, {"--start=1:60"}, {"--start=-1"}, {"--start=1."},
        {"--start=.5"}, {"--start=1:00:00"}, {"--start=61356676"}, {"--start=2m"}, {"--start=scene:"},
        {"--start=scene:x"}, {"--start=scene:-1"}, {"--start=scene:100"}, {"--start=Scene:1"},
    };
    for (const auto& args : cases) {
        EXPECT_FALSE(parse(args).options.error.empty()) << args[0];
    }
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_TRUE(parse({"--version"}).options.version);
    EXPECT_TRUE(parse({"--scenes"}).options.scenes);
}

// -h is help too, wherever it stands among the host's options; after "--"
// it is the show's.
TEST(HostOptionsTest, DashHIsHelp) {
    EXPECT_TRUE(parse({"-h"}).options.help);
    // An argument of the show standing before -h does not end the search for host options; only
    // "--" does, as the next case shows.
    EXPECT_TRUE(parse({"--headless", "/REC", "-h"}).options.help);
    const Parsed after = parse({"--", "-h"});
    EXPECT_FALSE(after.options.help);
    EXPECT_EQ(after.show, (std::vector<std::string>{"amour", "-h"}));
}

// Every option, key and variable of the help has its description in one
// column, and so do the lines that continue a description.
TEST(HostOptionsTest, HelpDescriptionsShareOneColumn) {
    // Counted from 0: 24 characters stand before each description.
    constexpr size_t kColumn = 24;
    const std::string help = host_usage();
    std::vector<std::string> lines;
    for (size_t start = 0; start < help.size();) {
        size_t end = help.find('\n', start);
        // A last line without a newline still counts: it runs to the end of the text, and start
        // then lies beyond the size and ends the loop.
        if (end == std::string::npos) end = help.size();
        lines.push_back(help.substr(start, end - start));
        start = end + 1;
    }
    size_t described = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        EXPECT_LE(line.size(), 80u) << line;
        // Headings and other text that is not indented by two spaces have no description to line
        // up.
        if (line.rfind("  ", 0) != 0) continue;
        // Looks for two spaces behind the indent, which separate a name from its description. On a
        // continuation line the search hits at once, at 2, and the first letter after it must
        // stand in the column just the same.
        const size_t gap = line.find("  ", 2);
        if (gap == std::string::npos) {
            // An option too long for the column: its description starts on
            // the next line, in the column.
            ASSERT_LT(i + 1, lines.size()) << line;
            EXPECT_EQ(lines[i + 1].find_first_not_of(' '), kColumn) << line;
            continue;
        }
        EXPECT_EQ(line.find_first_not_of(' ', gap), kColumn) << line;
        ++described;
    }
    // Guards against passing for nothing: if the help lost its indent, the checks above would be
    // skipped. Continuation lines are in this count as well.
    EXPECT_GE(described, 20u);
}

// The variants named in a list, "all" for every one, "default" for none.
TEST(HostOptionsTest, HardwareVariantsAreNamedInAList) {
    struct Case {
        std::string arg;
        HardwareVariants want;
    };
    // Fields not named in a case are expected to be false. "default" inside a list adds nothing
    // and does not clear the variants named before it.
    const Case cases[] = {
        {"--hardware=default", {}},
        {"--hardware=busy-dsp", {.busy_dsp = true}},
        {"--hardware=slow-reset,card-rate", {.slow_reset = true, .card_rate = true}},
        {"--hardware=flip-flop-high,ring-crossing,default", {.flip_flop_high = true, .ring_crossing = true}},
        {"--hardware=ring0,nested", {.ring0 = true, .nested = true}},
        {"--hardware=dma-unmasked", {.dma_unmasked = true}},
        {"--hardware=all", {true, true, true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        const Parsed p = parse({c.arg});
        ASSERT_TRUE(p.options.error.empty()) << c.arg << ": " << p.options.error;
        const HardwareVariants& h = p.options.hardware;
        // Compared field by field, so a failure says which variant is wrong. A variant added to
        // the struct needs a line here, or it goes unchecked.
        EXPECT_EQ(h.busy_dsp, c.want.busy_dsp) << c.arg;
        EXPECT_EQ(h.slow_reset, c.want.slow_reset) << c.arg;
        EXPECT_EQ(h.card_rate, c.want.card_rate) << c.arg;
        EXPECT_EQ(h.flip_flop_high, c.want.flip_flop_high) << c.arg;
        EXPECT_EQ(h.ring_crossing, c.want.ring_crossing) << c.arg;
        EXPECT_EQ(h.ring0, c.want.ring0) << c.arg;
        EXPECT_EQ(h.nested, c.want.nested) << c.arg;
        EXPECT_EQ(h.dma_unmasked, c.want.dma_unmasked) << c.arg;
    }
}

TEST(HostOptionsTest, QuitAfterTakesSecondsOfMachineTime) {
    // Without the option the limit is kNever. Otherwise the seconds are turned into picoseconds,
    // and fractions are kept: 0.5 is exactly half of kPicosPerSecond.
    EXPECT_EQ(parse({}).options.quit_after, kNever);
    EXPECT_EQ(parse({"--quit-after=40"}).options.quit_after, 40 * kPicosPerSecond);
    EXPECT_EQ(parse({"--quit-after", "0.5"}).options.quit_after, kPicosPerSecond / 2);
}

TEST(HostOptionsTest, JobsAreAWholeNumberOfThreadsInRange) {
    // A leading zero does not mean octal: 015 is 15, not 13. With no option the value is 0, which
    // cannot be asked for, so it can stand for "not given".
    const std::pair<std::vector<std::string>, uint32_t> accepted[] = {
        {{"--jobs=1"}, 1}, {{"--jobs", "64"}, 64}, {{"--jobs=015"}, 15}, {{}, 0},
    };
    for (const auto& [args, jobs] : accepted) {
        const Parsed p = parse(args);
        EXPECT_TRUE(p.options.error.empty()) << p.options.error;
        EXPECT_EQ(p.options.jobs, jobs) << (args.empty() ? "none" : args.back());
    }
    // The whole text must be digits. A leading space or plus sign, which strtol would accept, is
    // refused, and so is a number too large for 64 bits.
    for (const char* bad : {"0", "-1", "abc", "100000", "", "2x", "65", " 3", "+3", "99999999999999999999"}) {
        const std::string error = parse({std::string("--jobs=") + bad}).options.error;
        // The message is compared whole and quotes the argument as it was typed, even when that is
        // empty.
        EXPECT_EQ(error, std::string("invalid argument '") + bad + "' for '--jobs' (a number of threads from 1 to 64)");
    }
}

// The default number of encoder threads counts the processors this thread
// may run on, not those the machine has: narrowed to one, then to two.
TEST(HostOptionsTest, ProcessorsAvailableFollowTheAffinity) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // First with the affinity the test was started with, which may already be narrower than the
    // machine.
    EXPECT_EQ(processors_available(), static_cast<uint32_t>(CPU_COUNT(&allowed)));
    std::vector<int> cpus;
    // Takes up to two processors from the allowed set, as others might be refused. Where only one
    // is allowed, the loop in the thread runs once.
    for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c) {
        if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
    }
    // A thread of its own, so that the test's own affinity stays as it was.
    std::thread([&] {
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        for (size_t n = 1; n <= cpus.size(); ++n) {
            // The set grows from round to round: one processor for n = 1, both for n = 2.
            CPU_SET(cpus[n - 1], &narrowed);
            // A pid of 0 means the calling thread, so only this helper thread is narrowed.
            ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
            EXPECT_EQ(processors_available(), n);
        }
    }).join();
}

}  // namespace
