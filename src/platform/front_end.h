// The host front ends: a window on the main thread, or none. Either runs
// until the program on the machine's CPU thread has finished.
#pragma once

// SIGINT and SIGTERM become Esc presses, handed to the machine by the
// front-end loops (a signal handler cannot safely reach the machine).
void install_escape_signals();
// Esc presses the signals asked for since the last call.
int take_escape_signals();

// Whether a display is announced (DISPLAY or WAYLAND_DISPLAY).
bool display_announced();
// Opens the window; false when SDL's video cannot start or no window opens.
bool window_open();
void window_run();
void window_close();

void headless_run();
