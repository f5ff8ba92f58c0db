/*
 * Passes VGA pictures from the CPU thread to a reader through two buffers: take_if_due puts the
 * scan state in the back one, publish adds video memory and swaps, and take_picture copies the
 * front.
 */
#include "pc/scan_out.h"

#include <cstring>

ScanOut::ScanOut() : back_(std::make_unique<ScanPicture>()), front_(std::make_unique<ScanPicture>()) {}

void ScanOut::reset() {
    snapped_retrace_ = 0;
    capture_pending_ = false;
    std::lock_guard<std::mutex> lock(front_lock_);
    front_serial_ = 0;
    has_picture_ = false;
}

void ScanOut::take_if_due(const Vga& vga, MachineTime now, bool waiting) {
    if (!vga.retraced()) return;
    const uint64_t n = vga.retrace_count();
    if (n == snapped_retrace_) return;
    const MachineTime from = waiting ? vga.last_retrace_start() : vga.display_start();
    if (now < from) return;
    // Marked only once the time test passes, so a call that comes too early leaves this retrace to
    // be taken later.
    snapped_retrace_ = n;
    vga.scan_state(&back_->state);
    capture_pending_ = true;
}

void ScanOut::publish(const uint8_t* video) {
    if (!capture_pending_) return;
    capture_pending_ = false;
    // Copied before locking, so a reader waits only for the swap.
    std::memcpy(back_->video, video, sizeof back_->video);
    std::lock_guard<std::mutex> lock(front_lock_);
    front_.swap(back_);
    ++front_serial_;
    has_picture_ = true;
}

MachineTime ScanOut::next_due(const Vga& vga) const {
    if (vga.retraced() && vga.retrace_count() != snapped_retrace_) return vga.display_start();
    const MachineTime next = vga.next_retrace_start();
    // Assumes the last retrace-to-display gap repeats: with a 1 ms gap, a retrace at 50 ms gives
    // 51 ms.
    return next == kNever ? kNever : next + (vga.display_start() - vga.last_retrace_start());
}

bool ScanOut::take_picture(ScanPicture* out, uint64_t* serial) {
    std::lock_guard<std::mutex> lock(front_lock_);
    if (!has_picture_ || front_serial_ == *serial) return false;
    *out = *front_;
    *serial = front_serial_;
    return true;
}
