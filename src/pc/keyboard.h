// The keyboard controller: data port 60h, status port 64h, a small buffer of
// scan codes from the host and IRQ1 for every code that reaches the port.
#pragma once

#include <cstdint>

#include "pc/device.h"

class Pic;

class Keyboard final : public Device {
public:
    explicit Keyboard(Pic& pic) : pic_(pic) {}

    bool owns_port(uint16_t port) const override;
    uint8_t read(uint16_t port, MachineTime now) override;
    // Controller and keyboard commands are accepted and ignored.
    void write(uint16_t port, uint8_t value, MachineTime now) override;
    // A code typed on the host; dropped when the buffer is full, as a keyboard does.
    void type(uint8_t scan_code);

private:
    static constexpr int kBufferSize = 16;

    // Moves the next buffered code into the output register and interrupts.
    void fill_output();

    Pic& pic_;
    uint8_t buffer_[kBufferSize] = {};
    int head_ = 0;
    int count_ = 0;
    uint8_t output_ = 0;
    bool output_full_ = false;
};
