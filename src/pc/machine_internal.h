// What the machine core shares with the BIOS and the test seams.
#pragma once

#include <mutex>

#include "pc/device.h"
#include "pc/pc.h"

class Bus;

// Starts a virtual-clock machine with the default configuration when none
// runs, so that the operations of pc.h always have a machine behind them.
void machine_ensure_started();
// The running machine's devices, for callers that hold the bus lock already
// (from inside a device method) or run on the virtual clock.
Bus& machine_bus();

// Exclusive use of the devices for a BIOS service or a test seam: holds the
// bus lock where the clock shares the devices and brings every device up to
// the present.
class BusSession {
public:
    BusSession();
    BusSession(const BusSession&) = delete;
    BusSession& operator=(const BusSession&) = delete;
    MachineTime now() const { return now_; }
    Bus& bus() const { return *bus_; }

private:
    std::unique_lock<std::mutex> lock_;
    MachineTime now_ = 0;
    Bus* bus_ = nullptr;
};

// The handlers a BIOS leaves in the vector table at power-on.
void bios_default_vectors(InterruptVector vectors[256]);
// The BIOS data area as the BIOS fills it at power-on.
void bios_reset_data();
// Tells the machine the current video mode (read by the host front ends).
void machine_note_video_mode(uint8_t mode);
