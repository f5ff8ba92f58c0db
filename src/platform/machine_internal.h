// What the machine core shares with the built-in devices and the BIOS.
#pragma once

#include <mutex>

#include "platform/device.h"
#include "platform/pc.h"

// Starts a virtual-clock machine with the default configuration when none
// runs, so that the operations of pc.h always have a machine behind them.
void machine_ensure_started();

// Exclusive use of the devices for a BIOS service or a test seam: holds the
// bus lock on the real clock and brings every device up to the present.
class BusSession {
public:
    BusSession();
    BusSession(const BusSession&) = delete;
    BusSession& operator=(const BusSession&) = delete;
    MachineTime now() const { return now_; }

private:
    std::unique_lock<std::mutex> lock_;
    MachineTime now_ = 0;
};

// The handlers a BIOS leaves in the vector table at power-on.
void bios_default_vectors(InterruptVector vectors[256]);
// The BIOS data area as the BIOS fills it at power-on.
void bios_reset_data();
// Tells the machine the current video mode (read by the host front ends).
void machine_note_video_mode(uint8_t mode);

// Real clock: how long before the timer's edge the device thread stops
// sleeping and spins. Waking from a sleep takes the host anything from
// microseconds to milliseconds; the margin follows what it took lately: the
// third largest of the last 64 oversleeps (about their 97th percentile) plus
// a little headroom, within bounds that keep the spinning cheap.
class WakeMargin {
public:
    static constexpr uint64_t kLeastNs = 100'000;
    static constexpr uint64_t kMostNs = 700'000;
    static constexpr uint64_t kHeadroomNs = 50'000;
    static constexpr uint64_t kStartNs = 300'000;
    static constexpr int kHistory = 64;

    WakeMargin();
    // How much later than asked a sleep ended.
    void note(uint64_t oversleep_ns);
    uint64_t margin_ns() const { return margin_ns_; }

private:
    uint64_t late_ns_[kHistory];
    int next_ = 0;
    uint64_t margin_ns_ = kStartNs;
};
