// The interval timer at 1193182 Hz (ports 40h..43h) and system control
// port B (61h), whose bit 0 gates channel 2. Channel 0 raises IRQ0.
#pragma once

#include <cstdint>
#include <limits>

#include "pc/device.h"

class Pic;

class Pit final : public Device {
public:
    static constexpr uint64_t kNoTick = std::numeric_limits<uint64_t>::max();

    // One counter. Counter values are not stepped: each counter remembers
    // the PIT tick at which it began counting its reload value, and every
    // reading is worked out from the tick of the moment it is made.
    struct Counter {
        uint8_t mode = 0;           // 0..5; 6 and 7 alias 2 and 3
        uint8_t access = 3;         // latch, low byte, high byte, low then high
        uint32_t reload = 65536;    // 1..65536 (a written 0 counts 65536)
        bool armed = false;         // a count has been written and loaded
        uint64_t start = 0;         // tick at which the counter holds `reload`
        bool gate = true;
        uint64_t paused_at = 0;     // tick at which the gate went low
        uint8_t low_written = 0;
        bool high_write_next = false;
        bool high_read_next = false;
        bool latched = false;
        uint16_t latch = 0;
        bool status_latched = false;  // by a read-back: the next read gives `status`
        uint8_t status = 0;
        // Mode 0: the first byte of a new count stops the counter where it is.
        bool held = false;
        uint16_t held_value = 0;
        // Modes 2 and 3: a new count written while the counter runs is loaded
        // at the end of the current period.
        bool pending = false;
        uint32_t pending_reload = 0;
        uint64_t pending_start = 0;
        uint64_t next_irq = kNoTick;  // channel 0: tick of the next rising output edge
        MachineTime next_irq_time = kNever;
    };

    explicit Pit(Pic& pic);  // as the BIOS leaves it

    bool owns_port(uint16_t port) const override;
    uint8_t read(uint16_t port, MachineTime now) override;
    void write(uint16_t port, uint8_t value, MachineTime now) override;
    // Raises IRQ0 for every output edge of channel 0 that has happened by
    // `now` (several edges since the last call still make one request).
    void advance(MachineTime now) override;
    // When channel 0 next raises IRQ0, or kNever.
    MachineTime next_event(MachineTime now) const override;
    // Channel 0 at another rate than the BIOS's, and counts read without a
    // latch (the two bytes then come from different moments).
    void audit(std::vector<std::string>* faults) const override;

private:
    void write_control(uint8_t value, uint64_t tick);
    // Read-back (control word 11xxxxxx): latches the count and/or the status
    // of the counters it selects.
    void read_back(uint8_t value, uint64_t tick);
    void write_count(Counter& c, uint8_t value, uint64_t tick);
    uint8_t read_port_b(uint64_t tick);

    Pic& pic_;
    Counter counters_[3];
    uint8_t port_b_ = 0;  // bits 0..3 as written
    MisuseLog misuse_;
};
