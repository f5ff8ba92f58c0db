// The headless front end, and what both front ends share: Esc from the
// terminating signals, and whether a display is announced.
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "host/front_end.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// The kernel may run the handler on any of the program's threads, so the
// flag is a lock-free atomic rather than a volatile word.
std::atomic<bool> escape_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// An Esc that reaches the machine before the show listens to its keyboard
// is lost, as on a real PC; so once a signal came, Esc is pressed again
// every 10 ms until the show ends.
constexpr uint64_t kEscapeRepeatNs = 10'000'000;
uint64_t last_escape_ns = 0;
bool escape_pressed = false;

void on_signal(int) {
    const int saved_errno = errno;
    escape_signalled.store(true, std::memory_order_relaxed);
    errno = saved_errno;
}

}  // namespace

const int kEscapeSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ};

void install_escape_signals() {
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : kEscapeSignals) {
        // A hangup ignored from the start (nohup) stays ignored.
        struct sigaction was = {};
        if (sig == SIGHUP && sigaction(SIGHUP, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
    // An output whose reader went away fails its writes (EPIPE) and is
    // counted as lost; it does not end the show.
    signal(SIGPIPE, SIG_IGN);
}

int take_escape_signals() {
    if (!escape_signalled.load(std::memory_order_relaxed)) return 0;
    const uint64_t now = host_monotonic_ns();
    if (escape_pressed && now - last_escape_ns < kEscapeRepeatNs) return 0;
    escape_pressed = true;
    last_escape_ns = now;
    return 1;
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
