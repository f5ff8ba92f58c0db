// Counter values are not stepped: each counter remembers the PIT tick at which
// it began counting its reload value, and every reading is worked out from the
// tick of the moment it is made.
#include "pc/pit.h"

#include "pc/pic.h"
#include "pc/timebase.h"

namespace {

enum Access : uint8_t { kLatchCommand = 0, kLowByte = 1, kHighByte = 2, kLowThenHigh = 3 };

using Counter = Pit::Counter;
constexpr uint64_t kNoTick = Pit::kNoTick;

bool periodic(const Counter& c) { return c.mode == 2 || c.mode == 3; }

// Ticks the counter has counted since it was loaded, as seen at `tick`.
uint64_t counted(const Counter& c, uint64_t tick) {
    const uint64_t at = c.gate ? tick : c.paused_at;
    return at > c.start ? at - c.start : 0;
}

// A count that waits for the end of the period takes over once it has come.
void settle(Counter& c, uint64_t tick) {
    if (!c.pending || tick < c.pending_start) return;
    c.start = c.pending_start;
    c.reload = c.pending_reload;
    c.pending = false;
}

// The counter's 16-bit content at `tick`.
uint16_t value_at(const Counter& c, uint64_t tick) {
    if (c.held) return c.held_value;
    if (!c.armed) return static_cast<uint16_t>(c.reload);
    const uint64_t d = counted(c, tick);
    const uint64_t n = c.reload;
    uint64_t v;
    if (c.mode == 2) {
        v = n - d % n;  // n, n-1, ..., 1, n, ...
    } else if (c.mode == 3) {
        const uint64_t first_half = (n + 1) / 2;
        const uint64_t p = d % n;
        v = p < first_half ? n - 2 * p : n - 2 * (p - first_half);
    } else {
        v = n - d;  // one-shot: runs on through zero, 0xFFFF, ... (mod 2^16)
    }
    return static_cast<uint16_t>(v & 0xFFFF);
}

// Level of the counter's output pin at `tick`.
bool output_at(const Counter& c, uint64_t tick) {
    if (!c.armed) return c.mode != 0;
    const uint64_t d = counted(c, tick);
    const uint64_t n = c.reload;
    if (c.mode == 2) return d % n != n - 1;
    if (c.mode == 3) return d % n < (n + 1) / 2;
    return d >= n;
}

void set_next_irq(Counter& c, uint64_t tick) {
    c.next_irq = tick;
    c.next_irq_time = tick == kNoTick ? kNever : pit_tick_time(tick);
}

void schedule_irq(Counter& c) { set_next_irq(c, c.armed && c.gate ? c.start + c.reload : kNoTick); }

// The status byte of a read-back: output, null count (a count written but
// not yet loaded), access and mode as programmed.
uint8_t status_of(const Counter& c, uint64_t tick) {
    const bool null_count = !c.armed || tick < c.start || c.pending;
    return static_cast<uint8_t>((output_at(c, tick) ? 0x80 : 0) | (null_count ? 0x40 : 0) | c.access << 4 |
                                c.mode << 1);
}

void load_count(Counter& c, uint32_t count, uint64_t tick) {
    const uint32_t reload = count == 0 ? 65536 : count;
    c.held = false;
    if (periodic(c) && c.armed && c.gate && tick >= c.start) {
        // A running periodic counter finishes its period with the old count.
        settle(c, tick);
        c.pending = true;
        c.pending_reload = reload;
        c.pending_start = c.start + (counted(c, tick) / c.reload + 1) * c.reload;
        return;
    }
    c.pending = false;
    c.reload = reload;
    c.armed = true;
    c.start = tick + 1;  // the count is loaded on the next clock
    schedule_irq(c);
}

uint8_t read_count(Counter& c, uint64_t tick) {
    if (c.status_latched) {
        c.status_latched = false;
        return c.status;
    }
    const uint16_t v = c.latched ? c.latch : value_at(c, tick);
    bool high;
    bool last;
    switch (c.access) {
    case kLowByte: high = false; last = true; break;
    case kHighByte: high = true; last = true; break;
    default:
        high = c.high_read_next;
        last = high;
        c.high_read_next = !c.high_read_next;
        break;
    }
    if (last) c.latched = false;
    return static_cast<uint8_t>(high ? v >> 8 : v & 0xFF);
}

void set_gate(Counter& c, bool gate, uint64_t tick) {
    if (gate == c.gate) return;
    if (!gate) {
        c.paused_at = tick;
    } else if (c.armed) {
        if (periodic(c)) {
            if (c.pending) c.reload = c.pending_reload;
            c.pending = false;
            c.start = tick + 1;  // a rising gate reloads a periodic counter
        } else {
            c.start += tick - c.paused_at;  // a one-shot resumes where it stopped
        }
    }
    c.gate = gate;
    schedule_irq(c);
}

}  // namespace

Pit::Pit(Pic& pic) : pic_(pic) {
    // As the BIOS leaves it: channel 0 square wave, divisor 65536 (18.2 Hz).
    Counter& c0 = counters_[0];
    c0.mode = 3;
    c0.armed = true;
    c0.start = 0;
    schedule_irq(c0);
    counters_[2].gate = false;
}

void Pit::write_control(uint8_t value, uint64_t tick) {
    const int channel = value >> 6;
    if (channel == 3) return read_back(value, tick);
    Counter& c = counters_[channel];
    settle(c, tick);
    const uint8_t access = (value >> 4) & 3;
    if (access == kLatchCommand) {
        if (!c.latched) {
            c.latch = value_at(c, tick);
            c.latched = true;
        }
        return;
    }
    uint8_t mode = (value >> 1) & 7;
    if (mode >= 6) mode -= 4;
    c.mode = mode;
    c.access = access;
    c.armed = false;
    c.latched = false;
    c.status_latched = false;
    c.held = false;
    c.pending = false;
    c.high_write_next = false;
    c.high_read_next = false;
    set_next_irq(c, kNoTick);
    // Mode 0 drops the counter's output at once: a timer request that the
    // controller has not acknowledged yet goes away with it.
    if (channel == 0 && mode == 0) pic_.lower(0);
}

void Pit::write_count(Counter& c, uint8_t value, uint64_t tick) {
    switch (c.access) {
    case kLowByte:
        load_count(c, value, tick);
        break;
    case kHighByte:
        load_count(c, static_cast<uint32_t>(value) << 8, tick);
        break;
    default:
        if (!c.high_write_next) {
            c.low_written = value;
            c.high_write_next = true;
            if (c.mode == 0 && c.armed) {  // the first byte stops a one-shot where it is
                settle(c, tick);
                c.held_value = value_at(c, tick);
                c.held = true;
                c.armed = false;
                set_next_irq(c, kNoTick);
            }
        } else {
            c.high_write_next = false;
            load_count(c, c.low_written | (static_cast<uint32_t>(value) << 8), tick);
        }
        break;
    }
}

void Pit::read_back(uint8_t value, uint64_t tick) {
    for (int n = 0; n < 3; ++n) {
        if (!(value & (2 << n))) continue;
        Counter& c = counters_[n];
        settle(c, tick);
        if (!(value & 0x20) && !c.latched) {
            c.latch = value_at(c, tick);
            c.latched = true;
        }
        if (!(value & 0x10) && !c.status_latched) {
            c.status = status_of(c, tick);
            c.status_latched = true;
        }
    }
}

uint8_t Pit::read_port_b(uint64_t tick) {
    Counter& c2 = counters_[2];
    settle(c2, tick);
    uint8_t v = port_b_ & 0x0F;
    if ((tick / 18) & 1) v |= 0x10;  // memory refresh request, every 18 counts
    if (output_at(c2, tick)) v |= 0x20;
    return v;
}

bool Pit::owns_port(uint16_t port) const { return (port >= 0x40 && port <= 0x43) || port == 0x61; }

uint8_t Pit::read(uint16_t port, MachineTime now) {
    const uint64_t tick = pit_ticks_at(now);
    if (port == 0x61) return read_port_b(tick);
    if (port == 0x43) return 0xFF;
    Counter& c = counters_[port - 0x40];
    settle(c, tick);
    if (!c.latched && !c.status_latched) {
        misuse_.note("timer channel " + std::to_string(port - 0x40) + " read without a latch");
    }
    return read_count(c, tick);
}

void Pit::audit(std::vector<std::string>* faults) const {
    const Counter& c0 = counters_[0];
    if (c0.mode % 4 != 3 || c0.reload != 65536 || !c0.armed) {
        faults->push_back("timer channel 0 in mode " + std::to_string(c0.mode) + ", divisor " +
                          std::to_string(c0.reload) + ": the BIOS left mode 3, divisor 65536 (18.2 Hz)");
    }
    misuse_.append_to(faults);
}

void Pit::write(uint16_t port, uint8_t value, MachineTime now) {
    const uint64_t tick = pit_ticks_at(now);
    if (port == 0x61) {
        port_b_ = value & 0x0F;
        set_gate(counters_[2], value & 1, tick);
    } else if (port == 0x43) {
        write_control(value, tick);
    } else {
        Counter& c = counters_[port - 0x40];
        settle(c, tick);
        write_count(c, value, tick);
    }
}

void Pit::advance(MachineTime now) {
    Counter& c = counters_[0];
    if (now < c.next_irq_time) return;
    pic_.raise(0);
    if (periodic(c)) {
        settle(c, c.next_irq);  // a count waiting for this edge runs from it
        const uint64_t tick = pit_ticks_at(now);
        const uint64_t periods = (tick - c.next_irq) / c.reload + 1;
        set_next_irq(c, c.next_irq + periods * c.reload);
    } else {
        set_next_irq(c, kNoTick);
    }
}

MachineTime Pit::next_event(MachineTime) const { return counters_[0].next_irq_time; }
