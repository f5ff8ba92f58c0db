// Main-loop pass durations, kept as a histogram so that an endless show uses
// constant memory: 0.05 ms buckets up to 100 ms, then one overflow bucket.
#include "shell/loop_stats.h"

#include "clock/frame_clock.h"
#include "pc/pc.h"
#include "video/present_stats.h"

namespace {

constexpr uint32_t kBuckets = 2001;
constexpr double kBucketMs = 0.05;

// The first_ fields are set once and the latest_ fields on each pass, so their differences span
// the run without a stored history. passes equals the sum of the histogram, which the median
// search in loop_stats relies on.
struct PassTimes {
    uint64_t first_ns = 0;
    uint32_t first_tick = 0;
    uint64_t latest_ns = 0;
    uint32_t latest_tick = 0;
    uint64_t begin_ns = 0;
    uint64_t slowest_ns = 0;
    uint32_t passes = 0;
    uint32_t histogram[kBuckets] = {};
};

PassTimes pass_times;

struct CycleHeap {
    uint32_t restarts = 0;
    uint64_t second = 0;
    uint64_t latest = 0;
};

CycleHeap cycle_heap;

}  // namespace

void note_pass_begin() {
    pass_times.begin_ns = host_monotonic_ns();
    // passes grows only in note_pass_end, so this holds until the first pass is finished.
    if (pass_times.passes == 0) {
        pass_times.first_ns = pass_times.begin_ns;
        pass_times.first_tick = tick_count.load();
    }
    pass_times.latest_ns = pass_times.begin_ns;
    pass_times.latest_tick = tick_count.load();
}

void note_pass_end() {
    uint64_t ns = host_monotonic_ns() - pass_times.begin_ns;
    if (ns > pass_times.slowest_ns) pass_times.slowest_ns = ns;
    // A pass of 1,230,000 ns is 1.23 ms, or 24.6 bucket widths, and lands in bucket 24. The index
    // stays 64 bits wide until it is clamped, so a very long pass cannot wrap to a low bucket.
    uint64_t bucket = static_cast<uint64_t>(static_cast<double>(ns) / 1e6 / kBucketMs);
    if (bucket >= kBuckets) bucket = kBuckets - 1;
    ++pass_times.histogram[bucket];
    ++pass_times.passes;
}

void note_cycle_restart() {
    cycle_heap.latest = host_heap_in_use();
    // The first restart opens the second cycle, so second is fixed there while latest keeps
    // moving.
    if (cycle_heap.restarts++ == 0) cycle_heap.second = cycle_heap.latest;
}

namespace {

struct FastRun {
    uint32_t frames = 0;
    uint64_t host_ns = 0;
};
FastRun fast_run;

}  // namespace

void note_fast_run(uint32_t frames, uint64_t host_ns) { fast_run = FastRun{frames, host_ns}; }

LoopStats loop_stats() {
    LoopStats s{};
    s.fast_run_frames = fast_run.frames;
    s.fast_run_ms = static_cast<double>(fast_run.host_ns) / 1e6;
    s.ticks = tick_count.load();
    s.missed_retraces = missed_retraces();
    s.frames_presented = frames_presented();
    s.retrace_period = retrace_period();
    s.passes = pass_times.passes;
    s.cycles_restarted = cycle_heap.restarts;
    s.heap_second_cycle = cycle_heap.second;
    s.heap_latest_cycle = cycle_heap.latest;
    s.slowest_pass_ms = static_cast<double>(pass_times.slowest_ns) / 1e6;
    s.ticks_since_first_pass = pass_times.latest_tick - pass_times.first_tick;
    s.host_ns_since_first_pass = pass_times.latest_ns - pass_times.first_ns;
    // The median is the bucket where the running count reaches half the passes, rounded up: the
    // third shortest of 5. Bucket 24 reports its middle, 1.225 ms; with no passes the value stays
    // 0.
    uint32_t half = (pass_times.passes + 1) / 2, seen = 0;
    for (uint32_t b = 0; b < kBuckets && pass_times.passes; ++b) {
        seen += pass_times.histogram[b];
        if (seen >= half) {
            s.median_pass_ms = (b + 0.5) * kBucketMs;
            break;
        }
    }
    return s;
}
