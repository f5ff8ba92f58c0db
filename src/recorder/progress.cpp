// The progress line: frames written, the share done, the speed against real
// time and the time left, rewritten in place a few times a second.
#include "recorder/progress.h"

#include <cstdio>

#include "clock/frame_clock.h"
#include "pc/pc.h"
#include "shell/show.h"

namespace {

constexpr double kFramesPerSecond = kTicksPerSecond;  // one frame a tick
constexpr uint64_t kUpdateNs = 200'000'000;

}  // namespace

void format_progress(char* out, unsigned long size, uint32_t frames, uint32_t total, double elapsed_s) {
    // Capping frames at total holds the share at 100 once the count passes it, and the 64-bit
    // product keeps frames * 100 from wrapping above 42,949,672 frames.
    const uint32_t share = total ? static_cast<uint32_t>(static_cast<uint64_t>(frames < total ? frames : total) * 100 / total) : 0;
    const double speed = elapsed_s > 0 ? frames / kFramesPerSecond / elapsed_s : 0;
    // Without a positive speed the time left would divide by zero, so the line stops after the
    // share.
    if (frames == 0 || speed <= 0) {
        std::snprintf(out, size, "amour: recording: %u frames, %u %%", frames, share);
        return;
    }
    // Show seconds remaining divided by speed: 90 seconds of show at 1.5x leave 60 seconds of
    // waiting.
    const double left_s = frames < total ? (total - frames) / kFramesPerSecond / speed : 0;
    // Rounded before the split into minutes and seconds, so 59.6 prints as 1:00 and not 0:60.
    const unsigned long left = static_cast<unsigned long>(left_s + 0.5);
    std::snprintf(out, size, "amour: recording: %u frames, %u %%, %.1fx real time, %lu:%02lu left", frames, share,
                  speed, left / 60, left % 60);
}

void RecordingProgress::begin(uint32_t limit_frames, bool shown) {
    shown_ = shown;
    written_ = false;
    total_frames_ = limit_frames ? limit_frames : kShowFrames;  // unlimited: one cycle
    start_ns_ = host_monotonic_ns();
    next_ns_ = 0;
}

void RecordingProgress::update(uint32_t frames_written) {
    if (!shown_) return;
    const uint64_t now = host_monotonic_ns();
    if (written_ && now < next_ns_) return;
    // Counted from now, not from the previous deadline, so a late call is not followed by a burst
    // of catch-up lines.
    next_ns_ = now + kUpdateNs;
    char line[128];
    format_progress(line, sizeof line, frames_written, total_frames_,
                    static_cast<double>(now - start_ns_) / 1e9);
    // The erase after the text removes the tail of a longer previous line.
    std::fprintf(stderr, "\r%s\033[K", line);
    std::fflush(stderr);
    written_ = true;
}

void RecordingProgress::end() {
    if (written_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    shown_ = written_ = false;
}
