// Counter values are not stepped: each counter remembers the PIT tick at which
// it began counting its reload value, and every reading is worked out from the
// tick of the moment it is made.
#include "platform/pit.h"

#include "platform/pic.h"
#include "platform/timebase.h"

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

// The counter's 16-bit content at `tick`.
uint16_t value_at(const Counter& c, uint64_t tick) {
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

void load_count(Counter& c, uint32_t count, uint64_t tick) {
    c.reload = count == 0 ? 65536 : count;
    c.armed = true;
    c.start = tick + 1;  // the count is loaded on the next clock
    schedule_irq(c);
}

uint8_t read_count(Counter& c, uint64_t tick) {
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
    if (channel == 3) return;  // read-back is not modelled
    Counter& c = counters_[channel];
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
            if (c.mode == 0) {  // the first byte stops a one-shot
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

uint8_t Pit::read_port_b(uint64_t tick) const {
    const Counter& c2 = counters_[2];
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
    return read_count(counters_[port - 0x40], tick);
}

void Pit::write(uint16_t port, uint8_t value, MachineTime now) {
    const uint64_t tick = pit_ticks_at(now);
    if (port == 0x61) {
        port_b_ = value & 0x0F;
        set_gate(counters_[2], value & 1, tick);
    } else if (port == 0x43) {
        write_control(value, tick);
    } else {
        write_count(counters_[port - 0x40], value, tick);
    }
}

void Pit::advance(MachineTime now) {
    Counter& c = counters_[0];
    if (now < c.next_irq_time) return;
    pic_.raise(0);
    if (periodic(c)) {
        const uint64_t tick = pit_ticks_at(now);
        const uint64_t periods = (tick - c.next_irq) / c.reload + 1;
        set_next_irq(c, c.next_irq + periods * c.reload);
    } else {
        set_next_irq(c, kNoTick);
    }
}

MachineTime Pit::next_event(MachineTime) const { return counters_[0].next_irq_time; }
