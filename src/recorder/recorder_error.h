// The status of a recording, kept by whichever thread fails first.
#pragma once

#include <atomic>
#include <cstdint>

// Sticky status of a recording; the first failure is the one kept.
enum RecorderError : int32_t {
    recorder_ok = 0,              // finished normally
    recorder_cannot_create = 1,   // the output file cannot be created
    recorder_out_of_memory = 2,   // buffers at start, or growing the index
    recorder_write_error = 3,     // a write, seek or flush failed
    recorder_size_limit = 4,      // the file reached the size limit and was closed
};

class StickyError {
public:
    RecorderError get() const { return value_.load(std::memory_order_acquire); }
    bool failed() const { return get() != recorder_ok; }
    // Keeps `code` unless an earlier failure is already recorded.
    void fail(RecorderError code) {
        RecorderError expected = recorder_ok;
        value_.compare_exchange_strong(expected, code, std::memory_order_acq_rel);
    }
    void reset(RecorderError code = recorder_ok) { value_.store(code, std::memory_order_release); }

private:
    std::atomic<RecorderError> value_{recorder_ok};
};
