// The host's own options (GNU style, "--name" or "--name=value"), taken out
// of the command line; everything else is left for the show, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"

// Where the show starts (--start): a frame of its recording (a time times
// 70), or the first frame of a scene, which only the show's own table knows.
struct StartPoint {
    enum class Kind { beginning, frame, scene };
    Kind kind = Kind::beginning;
    uint32_t value = 0;  // the frame, or the scene's number
};

struct HostOptions {
    bool headless = false;
    bool fullscreen = false;
    bool clock_given = false;
    ClockKind clock = ClockKind::virtual_time;
    bool stats = false;
    bool no_sound_card = false;
    std::string audio_out;
    HardwareVariants hardware;      // --hardware=NAME[,NAME...]
    MachineTime quit_after = kNever;  // --quit-after=T: Esc at machine time T
    uint32_t jobs = 0;              // --jobs; 0 = not given
    StartPoint start;               // --start=T or --start=scene:N
    bool help = false;
    bool version = false;
    bool scenes = false;            // --scenes: print the show's scenes and exit
    bool gentle = false;            // --gentle: at most three flashes a second shown
    std::string error;              // a usage error, already worded for stderr
    std::vector<char*> show_args;   // argv[0], then the show's own arguments
};

// Reads "s", "m:ss" (either with a decimal fraction of a second) or
// "scene:N"; false for anything else.
bool parse_start_point(const char* text, StartPoint* out);

// "--" ends the host options: what follows goes to the show unchanged.
HostOptions parse_host_options(int argc, char** argv);
const char* host_usage();

// The processors this process may run on (at least 1): the default number
// of encoder threads.
uint32_t processors_available();
// Whether standard error is a terminal, where a progress line can be
// rewritten in place.
bool stderr_is_terminal();
