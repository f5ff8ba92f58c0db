// The headless front end, and what both front ends share: Esc from SIGINT
// and SIGTERM, and whether a display is announced.
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/front_end.h"
#include "platform/machine.h"

namespace {

// The kernel may run the handler on any of the program's threads, so the
// count is a lock-free atomic rather than a volatile word.
std::atomic<int> escape_signals{0};
static_assert(std::atomic<int>::is_always_lock_free);
int escapes_taken = 0;

void on_signal(int) {
    const int saved_errno = errno;
    escape_signals.fetch_add(1, std::memory_order_relaxed);
    errno = saved_errno;
}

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
    const int seen = escape_signals.load(std::memory_order_relaxed);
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

void front_end_show_figures(std::string (*)()) {}
