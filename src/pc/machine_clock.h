// How machine time moves, and where interrupts reach the program: the
// operations of pc.h that depend on time go through the machine's clock.
//
// A clock is made at machine_start, after the devices, and dropped at
// machine_stop, before them. Three exist: the virtual clock
// (virtual_clock.cpp: one thread, machine time moves by a fixed cost at every
// port access and jumps to the next device event in a halt or an idle call),
// the real clock (real_clock.cpp: machine time follows the host's clock, a
// device thread serves the interrupts) and the paced clock (paced_clock.cpp:
// the virtual clock held back to a host's clock, for a host with a single
// thread). Another clock implements this interface,
// gets a ClockKind and a case in make_clock (machine.cpp); a clock that only
// changes what halts and idle calls do can derive from VirtualClock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "pc/device.h"

struct Machine;

class MachineClock {
public:
    virtual ~MachineClock() = default;

    // Machine time begins (the devices exist): start threads of its own.
    virtual void start() {}
    // Stop them: after this nothing of the clock touches the devices.
    virtual void stop() {}

    // The CPU's operations of pc.h.
    virtual uint8_t read_port(uint16_t port) = 0;
    virtual void write_port(uint16_t port, uint8_t value) = 0;
    virtual uint32_t poll_shared_word(const std::atomic<uint32_t>& word) = 0;
    virtual void disable_interrupts() = 0;
    virtual void enable_interrupts() = 0;
    virtual bool interrupts_enabled() = 0;
    virtual void halt() = 0;
    virtual void idle() = 0;
    // Lets `duration` of machine time pass on the CPU thread.
    virtual void run_for(MachineTime duration) = 0;

    // The present. With `locked`, the caller holds the bus lock.
    virtual MachineTime now(bool locked) = 0;
    // Whether devices are shared with another thread: then the bus lock
    // guards them, the vectors and the machine's `now`.
    virtual bool shares_devices() const { return false; }
    virtual bool memory_accessible() const { return true; }
    virtual bool on_cpu_thread() const { return true; }
    // The program has ended: an interrupt flag it left clear holds nothing up.
    virtual void release_interrupt_flag() = 0;
    // A host event waits to enter the machine (caller holds no lock).
    virtual void host_event_posted() {}
    // The viewer's pause (caller holds no lock): machine time stands still
    // until it ends. A clock that follows no host ignores it.
    virtual void set_paused(bool /*paused*/) {}

    struct HostPauses {
        uint64_t count = 0;
        uint64_t held_ns = 0;
    };
    // Pauses of the host taken out of machine time (bus lock held).
    virtual HostPauses host_pauses() const { return {}; }
};

std::unique_ptr<MachineClock> make_virtual_clock(Machine& machine);
std::unique_ptr<MachineClock> make_real_clock(Machine& machine);
std::unique_ptr<MachineClock> make_paced_clock(Machine& machine);
// The clock of a fast run: the virtual clock, which on a host with a single
// thread lends it the thread now and then (the paced clock unheld).
std::unique_ptr<MachineClock> make_fast_clock(Machine& machine);
