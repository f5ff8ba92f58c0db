/*
 * Reads the command line in one pass, sorting host options from the arguments meant for the show.
 * Each "--" argument is tried against the flags and then the options with values, whose parsers
 * check the text and store the result in HostOptions. Errors are not thrown or printed: the first
 * one is left as text in the error field, which also ends the pass. Start points have a parser of
 * their own that can be called apart from the command line. The usage text and two questions about
 * the host, its processors and its terminal, complete the set.
 */
#include "host/host_options.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// "--name" alone, or "--name=value" with the value after the sign.
bool option_named(const char* arg, const char* name, const char** value) {
    const size_t n = std::strlen(name);
    // The character after the name decides: "--start" and "--start=5" match "--start", but
    // "--started" does not and is left for the other options.
    if (std::strncmp(arg, name, n) != 0) return false;
    if (arg[n] == 0) {
        *value = nullptr;
        return true;
    }
    if (arg[n] == '=') {
        *value = arg + n + 1;
        return true;
    }
    return false;
}

// The result says whether the argument was this option, not whether it was good: "--stats=1"
// returns true with *error set, so the caller stops trying other names and its loop ends on the
// error.
bool flag(const char* arg, const char* name, bool* out, std::string* error) {
    const char* value = nullptr;
    if (!option_named(arg, name, &value)) return false;
    if (value) {
        *error = std::string("option '") + name + "' doesn't allow an argument";
    } else {
        *out = true;
    }
    return true;
}

// An option with a value, given as "--name=value" or "--name value".
bool valued(int argc, char** argv, int* i, const char* name, const char** out, std::string* error) {
    const char* value = nullptr;
    if (!option_named(argv[*i], name, &value)) return false;
    // "--clock=" has an empty value rather than none, so it does not take the next argument; the
    // value's own parser has to judge the empty text.
    if (!value) {
        if (*i + 1 >= argc) {
            *error = std::string("option '") + name + "' requires an argument";
            // True with *out untouched: the caller started it as null and skips the value's parser
            // when it is still null.
            return true;
        }
        // Moving the caller's index consumes the value, which would otherwise be read again as an
        // argument of its own. It is taken whatever it looks like, even when it starts with "--".
        value = argv[++*i];
    }
    *out = value;
    return true;
}

void parse_clock(const char* value, HostOptions* o) {
    if (std::strcmp(value, "real") == 0) {
        o->clock = ClockKind::real;
    } else if (std::strcmp(value, "virtual") == 0) {
        o->clock = ClockKind::virtual_time;
    } else {
        o->error = std::string("invalid argument '") + value + "' for '--clock' (real or virtual)";
        return;
    }
    // Set on success alone, so that the caller can tell a clock that was asked for from the
    // default one.
    o->clock_given = true;
}

// The variants of --hardware, by name.
struct Variant {
    const char* name;
    // A pointer to member, so that one loop can set whichever field the name stands for. A new
    // variant needs a row here and a line in the usage text.
    bool HardwareVariants::*flag;
};
constexpr Variant kVariants[] = {
    {"busy-dsp", &HardwareVariants::busy_dsp},       {"slow-reset", &HardwareVariants::slow_reset},
    {"card-rate", &HardwareVariants::card_rate},     {"flip-flop-high", &HardwareVariants::flip_flop_high},
    {"ring-crossing", &HardwareVariants::ring_crossing}, {"ring0", &HardwareVariants::ring0},
    {"nested", &HardwareVariants::nested},           {"dma-unmasked", &HardwareVariants::dma_unmasked},
};

// One name of the list: a variant, "all" or "default" (none).
bool apply_variant(const std::string& name, HardwareVariants* hw) {
    // Accepted without clearing anything: "nested,default" still leaves nested set.
    if (name == "default") return true;
    bool known = false;
    for (const Variant& v : kVariants) {
        // "all" matches every row, so the loop must run to its end rather than stop at the first
        // match.
        if (name == "all" || name == v.name) {
            hw->*v.flag = true;
            known = true;
        }
    }
    return known;
}

void parse_hardware(const char* value, HostOptions* o) {
    // Collected apart and copied once the whole list is good, so a bad name leaves the options
    // unchanged. A second --hardware replaces the first instead of adding to it.
    HardwareVariants hw;
    const std::string list = value;
    // For "busy-dsp,nested" the first comma is at 8, so the second name is read from 9 to the end.
    // An empty list or a trailing comma yields an empty name, which no variant has, and fails.
    for (size_t from = 0;;) {
        const size_t comma = list.find(',', from);
        const std::string name = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (!apply_variant(name, &hw)) {
            o->error = "invalid argument '" + name + "' for '--hardware' (see --help)";
            return;
        }
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    o->hardware = hw;
}

// Seconds of machine time, whole or decimal, up to a day.
void parse_quit_after(const char* value, HostOptions* o) {
    char* end = nullptr;
    const double seconds = std::strtod(value, &end);
    // Written as !(seconds >= 0) because strtod accepts "nan", for which every ordered comparison
    // is false; this form refuses it along with negative numbers. The day's limit also refuses
    // "inf".
    if (end == value || *end != 0 || !(seconds >= 0) || seconds > 86400) {
        o->error = std::string("invalid argument '") + value + "' for '--quit-after' (seconds)";
        return;
    }
    // Machine time has 1e12 units to the second, so 2.5 becomes 2500000000000.
    o->quit_after = static_cast<MachineTime>(seconds * 1e12);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits, at least one, up to `cap` (a larger number fails).
bool read_number(const char*& p, uint64_t cap, uint64_t* out) {
    // On success p is left at the first character that is not a digit, for the caller to judge
    // what follows.
    if (!is_digit(*p)) return false;
    uint64_t v = 0;
    while (is_digit(*p)) {
        v = v * 10 + static_cast<uint64_t>(*p++ - '0');
        // Tested after each digit, so v stops growing just past the cap and cannot wrap round on a
        // long row of digits.
        if (v > cap) return false;
    }
    *out = v;
    return true;
}

constexpr uint64_t kFramesPerSecond = 70;
// The last whole second whose frame number fits in 32 bits: 4294967295 / 70 gives 61356675.
constexpr uint64_t kMostSeconds = 0xFFFFFFFFull / kFramesPerSecond;

// "[m:]s[.fraction]" as a frame count: the frame that shows at that time.
bool parse_start_time(const char* p, uint32_t* frame) {
    // "1:30.5" is 90 seconds, which makes 6300 frames, and half a second adds 35: frame 6335.
    // *frame is written at the end, when the whole text has been accepted.
    uint64_t seconds = 0;
    if (!read_number(p, kMostSeconds, &seconds)) return false;
    if (*p == ':') {
        ++p;
        uint64_t s = 0;
        const char* digits = p;
        // Two digits are required after the colon: "1:05" is taken, "1:5" and "1:60" are not.
        if (!read_number(p, 59, &s) || p - digits != 2) return false;
        seconds = seconds * 60 + s;
    }
    // The minutes may go up to kMostSeconds too, so this product can exceed 32 bits; it is held in
    // 64 and checked once the fraction is in.
    uint64_t frames = seconds * kFramesPerSecond;
    if (*p == '.') {
        ++p;
        uint64_t scale = 1, fraction = 0;
        if (!is_digit(*p)) return false;
        for (; is_digit(*p); ++p) {
            // Nine digits count and later ones are read but ignored, which keeps the fraction
            // times 70 well inside 64 bits.
            if (scale < 1'000'000'000) {
                fraction = fraction * 10 + static_cast<uint64_t>(*p - '0');
                scale *= 10;
            }
        }
        // Rounds down to the frame already showing: ".01" is 70 / 100, so it adds none.
        frames += fraction * kFramesPerSecond / scale;
    }
    if (*p != 0 || frames > 0xFFFFFFFFull) return false;
    *frame = static_cast<uint32_t>(frames);
    return true;
}

constexpr uint32_t kMostJobs = 64;  // the recorder's own limit

void parse_jobs(const char* value, HostOptions* o) {
    char* end = nullptr;
    // strtol would accept leading blanks and a sign, so the first character must be a digit.
    // Otherwise end stays null and the test below fails. A number too large for a long comes back
    // as the largest long, which the upper limit refuses.
    const long n = value[0] >= '0' && value[0] <= '9' ? std::strtol(value, &end, 10) : 0;
    if (!end || *end != 0 || n < 1 || n > static_cast<long>(kMostJobs)) {
        o->error = std::string("invalid argument '") + value + "' for '--jobs' (a number of threads from 1 to " +
                   std::to_string(kMostJobs) + ")";
        return;
    }
    o->jobs = static_cast<uint32_t>(n);
}

}  // namespace

bool parse_start_point(const char* text, StartPoint* out) {
    // Filled apart from *out, so a caller's earlier start point survives text that fails.
    StartPoint start;
    if (std::strncmp(text, "scene:", 6) == 0) {
        const char* p = text + 6;
        uint64_t n = 0;
        // This bounds the number without knowing the show's scenes: "scene:0" and "scene:99" both
        // pass here.
        if (!read_number(p, 99, &n) || *p != 0) return false;
        start.kind = StartPoint::Kind::scene;
        start.value = static_cast<uint32_t>(n);
    } else {
        if (!parse_start_time(text, &start.value)) return false;
        start.kind = StartPoint::Kind::frame;
    }
    *out = start;
    return true;
}

HostOptions parse_host_options(int argc, char** argv) {
    HostOptions o;
    // The program's name leads the show's arguments, so that they have the shape of an ordinary
    // argv. They are argv's own pointers, not copies of the text.
    if (argc > 0) o.show_args.push_back(argv[0]);
    bool host_options_over = false;
    // Parsing ends at the first error, while --help and --version merely set their flags and let
    // the later arguments be checked.
    for (int i = 1; i < argc && o.error.empty(); ++i) {
        const char* arg = argv[i];
        if (!host_options_over && std::strcmp(arg, "-h") == 0) {  // the short form users try first
            o.help = true;
            continue;
        }
        // The show's options start with "/", so whatever lacks the two dashes is passed on in its
        // order, "-x" included.
        if (host_options_over || std::strncmp(arg, "--", 2) != 0) {
            o.show_args.push_back(argv[i]);
            continue;
        }
        // A bare "--" is dropped and hands everything after it to the show, even arguments spelled
        // like host options.
        if (arg[2] == 0) {
            host_options_over = true;
            continue;
        }
        const char* value = nullptr;
        // The chain stops at the first name that matches, and a flag wrongly given a value matches
        // too, so it is not also reported as unrecognized.
        if (flag(arg, "--headless", &o.headless, &o.error) || flag(arg, "--fullscreen", &o.fullscreen, &o.error) ||
            flag(arg, "--stats", &o.stats, &o.error) ||
            flag(arg, "--no-sound-card", &o.no_sound_card, &o.error) ||
            flag(arg, "--help", &o.help, &o.error) || flag(arg, "--version", &o.version, &o.error) ||
            flag(arg, "--scenes", &o.scenes, &o.error) || flag(arg, "--gentle", &o.gentle, &o.error)) {
            continue;
        }
        // May move i on to the value's argument; the loop's own step then passes it.
        if (valued(argc, argv, &i, "--clock", &value, &o.error)) {
            if (value) parse_clock(value, &o);
            continue;
        }
        if (valued(argc, argv, &i, "--jobs", &value, &o.error)) {
            if (value) parse_jobs(value, &o);
            continue;
        }
        if (valued(argc, argv, &i, "--audio-out", &value, &o.error)) {
            // Stored as given, without a look at the file; when the option is repeated, the last
            // one holds.
            if (value) o.audio_out = value;
            continue;
        }
        if (valued(argc, argv, &i, "--hardware", &value, &o.error)) {
            if (value) parse_hardware(value, &o);
            continue;
        }
        if (valued(argc, argv, &i, "--quit-after", &value, &o.error)) {
            if (value) parse_quit_after(value, &o);
            continue;
        }
        if (valued(argc, argv, &i, "--start", &value, &o.error)) {
            if (value && !parse_start_point(value, &o.start)) {
                o.error = std::string("invalid argument '") + value + "' for '--start' (seconds, m:ss or scene:N)";
            }
            continue;
        }
        o.error = std::string("unrecognized option '") + arg + "'";
    }
    // The closing null makes the list end as argv does; it counts in the list's size but is not an
    // argument.
    o.show_args.push_back(nullptr);
    return o;
}

// Plain text that nothing derives from the parser: a new option, variant or limit, such as the 64
// of --jobs, has to be changed here as well.
const char* host_usage() {
    return "Usage: amour [HOST OPTION]... [SHOW OPTION]...\n"
           "Plays the show in a window, or records it to an AVI file.\n"
           "\n"
           "Host options:\n"
           "  --headless            no window and no sound device (virtual clock)\n"
           "  --fullscreen          start in full screen\n"
           "  --clock=real|virtual  device time from the host's clock, or a\n"
           "                        deterministic clock that skips idle waits\n"
           "  --stats               at exit, loop and machine figures on stderr\n"
           "  --no-sound-card       the sound card does not answer: a silent show\n"
           "  --audio-out FILE      also write what the sound card plays (WAV)\n"
           "  --hardware=NAME[,NAME...]\n"
           "                        a virtual PC less kind than the default one:\n"
           "                        busy-dsp (DSP writes lost while it is busy),\n"
           "                        slow-reset (late reset answer), card-rate (the\n"
           "                        card comes up at 11025 Hz), flip-flop-high (DMA\n"
           "                        flip-flops start high), ring-crossing (the first\n"
           "                        DMA ring tried crosses a 64 KiB page), ring0\n"
           "                        (privilege level 0), nested (handlers that\n"
           "                        enable interrupts let higher ones in),\n"
           "                        dma-unmasked (DMA channels come up unmasked),\n"
           "                        all, default\n"
           "  --quit-after=T        the host presses Esc at machine time T seconds\n"
           "  --start=T             play or record from show time T (seconds or\n"
           "                        m:ss), or from the first frame of a scene\n"
           "                        (scene:N, see --scenes)\n"
           "  --gentle              limit how fast each part of the picture may\n"
           "                        brighten or darken, to at most three flashes a\n"
           "                        second (in the window and in a recording)\n"
           "  --jobs=N              encoder threads of a recording, 1 to 64 (default:\n"
           "                        the processors available; 1 encodes on the\n"
           "                        show's thread)\n"
           "  --scenes              list the scenes of one cycle, a line each, and\n"
           "                        exit (position, scene, first frame, length in\n"
           "                        ticks, name, title; separated by tabs)\n"
           "  -h, --help            display this help and exit\n"
           "  --version             output version information and exit\n"
           "\n"
           "Show options (DOS style, any case):\n"
           "  /REC [file]           record to an AVI file (default DEMO.AVI)\n"
           "  /FAST                 with /REC: record as fast as the machine can\n"
           "  /TIME t               with /REC: stop after t (seconds, m:ss or scene:N)\n"
           "  /FADE t               with /REC and /TIME: closing fade (default 3)\n"
           "  /NOIDLE               spin instead of idling between frames\n"
           "\n"
           "Keys in the window:\n"
           "  Esc, Q, Ctrl+Q        end the show (as do closing the window,\n"
           "                        SIGINT and SIGTERM)\n"
           "  Alt+Enter, F11        toggle full screen\n"
           "  Space                 pause and resume (machine time stands still)\n"
           "  Page Down, Page Up    the next or the previous scene, from its first\n"
           "                        frame (not while recording)\n"
           "  Home                  the show from its beginning\n"
           "  F12                   the picture as a 1600 x 1200 PNG in the\n"
           "                        pictures folder; its path on standard output\n"
           "\n"
           "Without a display, amour records with /REC, plays unseen with\n"
           "--headless, and otherwise stops with exit code 2.\n"
           "\n"
           "Environment:\n"
           "  BLASTER               where the show finds its sound card\n"
           "                        (default \"A220 I5 D1 H5 T6\")\n"
           "  SDL_AUDIODRIVER       the host's sound system (pulseaudio, pipewire,\n"
           "                        alsa, ...)\n";
}

uint32_t processors_available() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return 1;  // a build without threads encodes on the show's thread
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this process may run on, not those fitted: held to 2 of 8, it gets 2.
    // If the call fails, the answer is 1, so callers get at least one thread.
    const int available = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return available < 1 ? 1u : static_cast<uint32_t>(available);
#endif
}

bool stderr_is_terminal() {
#if defined(__EMSCRIPTEN__)
    // Emscripten's standard streams are always terminals: ask node about its own.
    return EM_ASM_INT({ return typeof process === 'object' && process.stderr && process.stderr.isTTY ? 1 : 0; }) == 1;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}
