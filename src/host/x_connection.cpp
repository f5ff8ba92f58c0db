// The window's X connection, watched for its loss: Xlib reports a broken
// connection (the server gone, the client killed) through its I/O error
// handler and ends the process when that handler returns. Xlib is not
// linked: the handler is set in the copy that SDL's X11 driver has loaded.
#include "host/x_connection.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <string>

#include "host/shared_library.h"

namespace {

void (*on_lost)() = nullptr;

int connection_lost(Display*) {
    if (on_lost) on_lost();
    std::fputs("amour: the display connection was lost\n", stderr);
    return 0;
}

}  // namespace

void watch_x_connection() {
    std::string why;
    void* function = library_function("libX11.so.6", "XSetIOErrorHandler", &why);
    if (!function) {
        std::fprintf(stderr, "amour: a lost display connection will end the program at once (%s)\n", why.c_str());
        return;
    }
    reinterpret_cast<decltype(&XSetIOErrorHandler)>(function)(connection_lost);
}

void on_x_connection_lost(void (*lost)()) { on_lost = lost; }
