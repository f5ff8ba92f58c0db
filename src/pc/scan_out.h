// The scan-out: the picture as the VGA shows it, taken once per retrace on
// the CPU thread (video memory is its own) and handed to the front end as it
// stands before the DAC; the reader converts it on its own side.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "pc/device.h"
#include "pc/vga.h"

// Video memory and the DAC as they stood when the machine took the picture.
struct ScanPicture {
    ScanState state;
    uint8_t video[320 * 200];
};

class ScanOut {
public:
    ScanOut();
    // No picture yet, and none taken.
    void reset();

    // CPU thread, devices held: takes the VGA's side of the picture once per
    // retrace, once the picture scanned after it is on display; while the
    // CPU is about to wait (`waiting`), as soon as the retrace has begun,
    // since it may sleep past the next one.
    void take_if_due(const Vga& vga, MachineTime now, bool waiting);
    // CPU thread, devices released: copies video memory for a taken picture
    // and publishes it.
    void publish(const uint8_t* video);
    // When a picture is next there to take, or kNever.
    MachineTime next_due(const Vga& vga) const;

    // Any thread: see machine_take_picture.
    bool take_picture(ScanPicture* out, uint64_t* serial);

private:
    uint64_t snapped_retrace_ = 0;
    bool capture_pending_ = false;
    std::unique_ptr<ScanPicture> back_;
    std::mutex front_lock_;
    std::unique_ptr<ScanPicture> front_;
    uint64_t front_serial_ = 0;
    bool has_picture_ = false;
};
