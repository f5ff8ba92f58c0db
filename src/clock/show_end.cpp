// The quit request and the early end through the one teardown.
#include "clock/show_end.h"

#include "pc/pc.h"

std::atomic<uint32_t> quit_requested{0};

namespace {

ShutdownSequence shutdown_sequence = nullptr;

}  // namespace

void set_shutdown_sequence(ShutdownSequence sequence) { shutdown_sequence = sequence; }

void end_show_now(int exit_code) {
    // Taken before it runs, so that a failure inside the teardown cannot run it again.
    const ShutdownSequence sequence = shutdown_sequence;
    shutdown_sequence = nullptr;
    if (sequence) sequence();
    dos_exit(exit_code);
}
