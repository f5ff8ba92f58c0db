// How the show ends: a quit request that the main loop honours at its next
// pass, or, when a module cannot go on, at once through the entry's teardown.
#pragma once

#include <atomic>
#include <cstdint>

// Set by Esc, by the end of a recording and by the host's signals; read with
// poll_shared_word.
extern std::atomic<uint32_t> quit_requested;

// The entry's teardown, registered once start-up has installed what it undoes.
using ShutdownSequence = void (*)();
void set_shutdown_sequence(ShutdownSequence sequence);

// Runs the registered teardown (at most once) and leaves the show with
// `exit_code`. Without a registered teardown it only leaves.
[[noreturn]] void end_show_now(int exit_code);
