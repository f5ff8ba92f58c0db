// Figures about the main loop, read by the host after the show for --stats.
#pragma once

#include <cstdint>

struct LoopStats {
    uint32_t ticks;
    uint32_t missed_retraces;
    uint32_t frames_presented;
    uint32_t passes;
    double slowest_pass_ms;
    double median_pass_ms;
    uint32_t retrace_period;  // PIT counts the clock locked to; 0: the plain 70 Hz timer ran
    // Cycles of the show begun after the first, and what the C heap held when
    // the second and the latest of them began (bytes; all scenes released).
    uint32_t cycles_restarted;
    uint64_t heap_second_cycle;
    uint64_t heap_latest_cycle;
    // The latest fast run to a start frame (--start, a jump): its frames and
    // the host time it took.
    uint32_t fast_run_frames;
    double fast_run_ms;
    // From the first pass to the latest: the ticks counted and the host's
    // wall time, to set the show's time against the wall clock.
    uint32_t ticks_since_first_pass;
    uint64_t host_ns_since_first_pass;
};

LoopStats loop_stats();

// Called by the main loop around each pass.
void note_pass_begin();
void note_pass_end();
// Called by the sequencer when the show starts again from its first scene.
void note_cycle_restart();
// Called by the entry after a fast run of `frames` that took `host_ns`.
void note_fast_run(uint32_t frames, uint64_t host_ns);
