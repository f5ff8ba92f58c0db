// The progress line of a recording: written on standard error when that is a
// terminal, rewritten in place, and cleared at the end so that the report
// stands alone.
#pragma once

#include <cstdint>

class RecordingProgress {
public:
    // `limit_frames` 0: the share is of the whole show. Nothing is written
    // unless `shown` (standard error is a terminal).
    void begin(uint32_t limit_frames, bool shown);
    // At most a few times a second; the first call always writes.
    void update(uint32_t frames_written);
    void end();

private:
    bool shown_ = false;
    bool written_ = false;
    uint32_t total_frames_ = 0;
    uint64_t start_ns_ = 0;
    uint64_t next_ns_ = 0;
};

// The line for `frames` written out of `total` after `elapsed_s` seconds,
// without the carriage return and the erase that frame it.
void format_progress(char* out, unsigned long size, uint32_t frames, uint32_t total, double elapsed_s);
