// The window's X connection, watched for its loss: Xlib reports a broken
// connection (the server gone, the client killed) through its I/O error
// handler and ends the process when that handler returns; it reports a
// request that failed through its error handler, whose default prints the
// error and exits. A failed request about the window itself means that the
// window is gone (another program destroyed it): the show ends as when the
// connection is lost. Xlib is not linked: the handlers are set in the copy
// that SDL's X11 driver has loaded.
#include "host/x_connection.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <string>

#include "host/shared_library.h"

namespace {

void (*on_lost)() = nullptr;
unsigned long watched_window = 0;
XErrorHandler earlier_error_handler = nullptr;

int connection_lost(Display*) {
    if (on_lost) {
        std::fputs("amour: the display connection was lost: ending the show\n", stderr);
        on_lost();
    }
    std::fputs("amour: the display connection was lost\n", stderr);
    return 0;
}

int request_failed(Display* display, XErrorEvent* error) {
    if (on_lost && watched_window != 0 && error->resourceid == watched_window) {
        std::fputs("amour: the window was destroyed from outside: ending the show\n", stderr);
        on_lost();
    }
    return earlier_error_handler ? earlier_error_handler(display, error) : 0;
}

// Xlib's function `name`; null, said once on standard error with `without`,
// when it cannot be found.
void* xlib_function(const char* name, const char* without) {
    std::string why;
    void* function = library_function("libX11.so.6", name, &why);
    if (!function) std::fprintf(stderr, "amour: %s (%s)\n", without, why.c_str());
    return function;
}

}  // namespace

void watch_x_connection() {
    if (void* f = xlib_function("XSetIOErrorHandler", "a lost display connection will end the program at once")) {
        reinterpret_cast<decltype(&XSetIOErrorHandler)>(f)(connection_lost);
    }
    if (void* f = xlib_function("XSetErrorHandler", "a window destroyed from outside will end the program at once")) {
        earlier_error_handler = reinterpret_cast<decltype(&XSetErrorHandler)>(f)(request_failed);
    }
}

void watch_x_window(unsigned long window) { watched_window = window; }

void on_x_connection_lost(void (*lost)()) { on_lost = lost; }
