// Device models on the virtual PC's bus.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// Machine time in picoseconds since power-on.
using MachineTime = uint64_t;
constexpr MachineTime kPicosPerSecond = 1'000'000'000'000ull;
constexpr MachineTime kNever = std::numeric_limits<MachineTime>::max();

// A device answering a set of ports. The machine calls every method with its
// bus lock held, always with non-decreasing `now`.
class Device {
public:
    virtual ~Device() = default;
    virtual bool owns_port(uint16_t port) const = 0;
    virtual uint8_t read(uint16_t port, MachineTime now) = 0;
    virtual void write(uint16_t port, uint8_t value, MachineTime now) = 0;
    // Brings the device's state up to `now` (raising interrupts that fell due).
    virtual void advance(MachineTime now) { (void)now; }
    // Earliest time after `now` at which advance() has something to do.
    virtual MachineTime next_event(MachineTime now) const { (void)now; return kNever; }
    // At power-off: what the program left otherwise than the BIOS had it, and
    // what it did that the real part would not have stood, one line each.
    virtual void audit(std::vector<std::string>* faults) const { (void)faults; }
};

// What a device saw the program do wrong, each kind once, in order.
class MisuseLog {
public:
    void note(const std::string& what) {
        if (std::find(seen_.begin(), seen_.end(), what) == seen_.end()) seen_.push_back(what);
    }
    void append_to(std::vector<std::string>* faults) const { faults->insert(faults->end(), seen_.begin(), seen_.end()); }

private:
    std::vector<std::string> seen_;
};

// Services the machine offers its devices from inside their methods (bus lock held).
uint8_t* physical_memory();            // 1 MiB + 64 KiB, physical address 0 upwards
// Whether physical memory may be touched now without racing the CPU. Always
// true on the virtual clock. On the real clock advance() also runs on the
// device thread while the CPU thread executes the show; it is true there only
// while the CPU is parked in a halt or an idle wait, and always true on the
// CPU thread itself. The CPU thread brings every device up to date before
// each of its port accesses, so a transfer deferred while this is false is
// made before the program can learn (through a port) that it happened.
bool bus_memory_accessible();
