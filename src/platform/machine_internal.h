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
