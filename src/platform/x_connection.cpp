// The window's X connection, watched for its loss: Xlib reports a broken
// connection (the server gone, the client killed) through its I/O error
// handler and ends the process when that handler returns.
#include "platform/x_connection.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace {

void (*on_lost)() = nullptr;

int connection_lost(Display*) {
    if (on_lost) on_lost();
    std::fputs("amour: the display connection was lost\n", stderr);
    return 0;
}

}  // namespace

void watch_x_connection() { XSetIOErrorHandler(connection_lost); }

void on_x_connection_lost(void (*lost)()) { on_lost = lost; }
