#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdlib>

#include "platform/front_end.h"
#include "platform/machine.h"

namespace {

volatile sig_atomic_t escape_signals = 0;
int escapes_taken = 0;

void on_signal(int) { escape_signals = escape_signals + 1; }

}  // namespace

void install_escape_signals() {
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int take_escape_signals() {
    const int seen = escape_signals;
    const int fresh = seen - escapes_taken;
    escapes_taken = seen;
    return fresh;
}

bool display_announced() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

void headless_run() {
    const timespec pause = {0, 10'000'000};
    while (!machine_finished()) {
        for (int n = take_escape_signals(); n > 0; --n) machine_press_escape();
        nanosleep(&pause, nullptr);
    }
}
