// The program's entry, its command line and the main loop.
#pragma once

#include <cstdint>

#include "clock/frame_clock.h"

// The longest time whose count of frames fits in 32 bits.
constexpr uint32_t kLongestTime = 0xFFFFFFFFu / kTicksPerSecond;

enum class TimeKind { well_formed, malformed, seconds_over_59, too_long };
struct TimeReading {
    uint32_t seconds;
    TimeKind kind;
};
// Reads "m:ss" or plain seconds: 0 for a malformed text, at most kLongestTime.
TimeReading read_time(const char* text);
uint32_t parse_time(const char* text);

struct CommandLine {
    const char* record_file = "DEMO.AVI";
    uint32_t record_flags = 0;
    uint32_t time_limit = 0;
    uint32_t fade_length = 3;
    uint32_t record = 0;
    uint32_t idle = 1;
};
// Words the show does not use and time values it reads doubtfully are
// described, one line of text each, to `notes` when one is given.
CommandLine parse_command_line(int argc, char** argv, void (*notes)(const char* text) = nullptr);

// "%lu images, %lu,%02lu s\n" for n recorded frames.
void format_frame_report(char* out, unsigned long size, uint32_t frames);

// Where the show begins: from power-on it runs as a recording does (the
// scene clock frozen and moved one tick a pass), unseen and unheard, until
// `frame`; there it calls `reached` (on the CPU thread: the host hands the
// machine over to its clock) and goes on as asked, playing or recording.
// Frame 0, the default, is the beginning as always.
void set_start_frame(uint32_t frame, void (*reached)());

// A jump, from any thread: the show ends its run at the next pass, through
// its teardown but without its report, so that the host can start it again
// from power-on at `frame` (set_start_frame). take_jump gives the frame of
// the jump asked for, once, after the run has ended.
void request_jump(uint32_t frame);
bool take_jump(uint32_t* frame);

// Undoes start-up in reverse order: finishes the recording, stops the sound,
// the hooks, the keyboard handler and the frame clock, back to text mode.
void shutdown_demo();
// The show's entry: returns the process exit code.
int demo_main(int argc, char** argv);
