// The host front ends: a window on the main thread, or none. Either runs
// until the program on the machine's CPU thread has finished.
#pragma once

#include <cstdint>
#include <string>

#include "pc/scan_out.h"

// The terminating signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ) become Esc presses, handed to the
// machine by the front-end loops (a signal handler cannot safely reach the
// machine); SIGHUP stays ignored when it was ignored at start (nohup).
// SIGPIPE is ignored: a write to an output whose reader went away fails and
// is counted as lost output. Installed first thing, so that a signal is
// never lost nor fatal.
void install_escape_signals();
// Esc presses to hand to the machine now: none before a signal; after one,
// a press every 10 ms until the show ends, since a press that comes before
// the show listens to its keyboard is lost.
int take_escape_signals();

// Whether a display is announced (DISPLAY or WAYLAND_DISPLAY).
bool display_announced();
// Pixels for the window's icon: 4 bytes each (red, green, blue, alpha), rows
// top to bottom. Set before window_open; the pixels must stay valid while
// the window is open.
struct WindowIcon {
    int width = 0;
    int height = 0;
    const uint8_t* rgba = nullptr;
};
void set_window_icon(const WindowIcon& icon);

// With --gentle the window shows the pictures through a limiter of how fast
// each part may brighten or darken (gentle/gentle.h). Set before window_open.
void set_window_gentle(bool gentle);

// Opens the window (in full screen when `full`); false, with the reason in
// *why, when no display is announced, SDL cannot be loaded or its video
// cannot start, its driver shows nothing (offscreen, dummy) or no window
// opens.
bool window_open(bool full, std::string* why);
// Runs until the program on the machine's CPU thread has finished. When the
// display connection is lost, or another program destroys the window, it
// says so on standard error and calls `display_lost`, which must end the
// program without returning: neither can be used again.
void window_run(void (*display_lost)());
void window_close();

void headless_run();

// What the viewer asks of the show by key, besides the keys the machine
// gets: Space, Page Down, Page Up and Home in the window. The window calls
// the host entry's handler on its own thread.
enum class ViewerKey { pause, next_scene, previous_scene, beginning };
void front_end_on_viewer_key(void (*handler)(ViewerKey key));
// The window's title (the page's document title).
void front_end_set_title(const char* title);

// The show's positions as a front end may list them (the page's bar of
// scenes): one entry a position of a cycle, and where the show stands (the
// frame of the cycle, any thread). The page hands them to its script and
// takes the jumps it asks for by position; the window has no bar.
struct ShownPosition {
    int scene;
    const char* name;
    uint32_t first_frame;
    uint32_t frames;
};
void front_end_describe_show(const ShownPosition* positions, int count, uint32_t (*frame_now)());
void front_end_on_go_to(void (*handler)(int position));

// The show's figures as the host entry words them (frame clock, frames,
// missed retraces). A front end that can show them while the show runs (the
// web page) calls `figures` now and then; the window and the headless front
// end have nowhere to show them and keep nothing.
void front_end_show_figures(std::string (*figures)());

// Where the window puts the picture: the largest 4:3 rectangle centred in a
// w x h drawing area (320 x 200 pixels shown 1.2 times as tall as wide).
struct PictureRect {
    int x, y, w, h;
};
PictureRect fit_four_by_three(int w, int h);
// Where the window first opens in a display's usable area (the screen less
// its panels): the largest multiple of 320 x 240 whose frame (the window
// with room for its title bar and borders) fits, at most 960 x 720 and at
// least 320 x 240, centred with the frame inside the area where it fits.
PictureRect first_window_place(const PictureRect& usable);
// Nearest-neighbour scaling of the 320 x 200 picture (32-bit pixels) into
// `r` of a 32-bit drawing area whose rows are `pitch` bytes apart.
void scale_picture(const uint32_t* picture, uint8_t* area, int pitch, const PictureRect& r);
