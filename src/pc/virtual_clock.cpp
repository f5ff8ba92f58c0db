/*
 * Drives the machine on one thread by moving its time in steps. Port accesses and polls add a
 * fixed cost, while halts, idle calls and timed runs jump from one device event to the next; each
 * move brings the devices up to the new time before waiting interrupts are delivered. The
 * interrupt flag and the handler depth together decide whether delivery may happen, since handlers
 * can access ports through these same paths.
 */
#include "pc/virtual_clock.h"

#include "pc/machine_core.h"
#include "pc/timebase.h"

namespace {

// A halt that no interrupt ends gives up after this long.
constexpr MachineTime kHaltGuard = kPicosPerSecond;

}  // namespace

std::unique_ptr<MachineClock> make_virtual_clock(Machine& machine) {
    return std::make_unique<VirtualClock>(machine);
}

bool VirtualClock::deliver() {
    bool any = false;
    while (cpu_if_ && (handler_depth_ == 0 || nests())) {
        InterruptHandler handler = nullptr;
        if (!machine_.acknowledge(&handler)) break;
        // The scope ends with each pass, which sets the flag again so that the loop can take the
        // next request. While it lasts, port accesses inside the handler deliver nothing, unless
        // nesting is allowed and the handler has set the flag.
        HandlerScope scope(*this);
        if (handler) handler();
        any = true;
    }
    return any;
}

void VirtualClock::moment(MachineTime t) {
    machine_.now = t;
    machine_.bring_devices_to(t);
    machine_.take_picture_if_due(false);
    machine_.publish_picture();
}

void VirtualClock::step() {
    reaching(machine_.now + machine_.config.port_cost, false);
    moment(machine_.now + machine_.config.port_cost);
    deliver();
}

void VirtualClock::wait(bool halt) {
    if (handler_depth_ > 0) return;
    if (halt) cpu_if_ = true;
    machine_.bring_devices_to(machine_.now);
    machine_.take_picture_if_due(true);
    machine_.publish_picture();
    const Bus& bus = *machine_.bus;
    const MachineTime limit = machine_.now + kHaltGuard;
    for (;;) {
        if (deliver()) return;
        MachineTime t = bus.next_event(machine_.now);
        bool last = !halt;
        if (t == kNever) {  // nothing will ever interrupt: let one retrace pass
            t = bus.vga.next_retrace_start();
            if (t == kNever) t = machine_.now + dot_time(kFrameDots);
            last = true;
        }
        // Time must move by at least one unit, or an event that is already due would hold the loop
        // in place.
        if (t <= machine_.now) t = machine_.now + 1;
        if (t >= limit) {
            t = limit;
            last = true;
        }
        reaching(t, true);
        moment(t);
        if (last) {
            deliver();
            return;
        }
    }
}

void VirtualClock::run_for(MachineTime duration) {
    const MachineTime end = machine_.now + duration;
    machine_.bring_devices_to(machine_.now);
    deliver();
    for (;;) {
        MachineTime t = machine_.bus->next_event(machine_.now);
        if (t <= machine_.now) t = machine_.now + 1;
        if (t > end) break;
        moment(t);
        deliver();
    }
    moment(end);
    deliver();
}

MachineTime VirtualClock::now(bool) { return machine_.now; }

uint8_t VirtualClock::read_port(uint16_t port) {
    step();
    const uint8_t v = machine_.bus->read(port, machine_.now);
    // Takes a request that the access itself may have raised.
    deliver();
    return v;
}

void VirtualClock::write_port(uint16_t port, uint8_t value) {
    step();
    machine_.bus->write(port, value, machine_.now);
    deliver();
}

uint32_t VirtualClock::poll_shared_word(const std::atomic<uint32_t>& word) {
    // Charging for the poll first lets a loop that waits on the word move machine time and run the
    // handlers that may change it.
    step();
    return word.load();
}

void VirtualClock::disable_interrupts() {
    if (handler_depth_ == 0 || nests()) cpu_if_ = false;
}

void VirtualClock::enable_interrupts() {
    if (handler_depth_ > 0 && !nests()) return;
    cpu_if_ = true;
    deliver();
}

bool VirtualClock::interrupts_enabled() { return cpu_if_ && (handler_depth_ == 0 || nests()); }

bool VirtualClock::nests() const { return machine_.config.hardware.nested; }
