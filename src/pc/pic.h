// The two cascaded interrupt controllers: request, in-service and mask
// registers, fully nested priorities (0, 1, 8..15, 3..7), non-specific and
// specific end of interrupt, vectors 08h..0Fh and 70h..77h.
#pragma once

#include <cstdint>

#include "pc/device.h"

class Pic final : public Device {
public:
    Pic();  // as the BIOS leaves the pair

    bool owns_port(uint16_t port) const override;
    uint8_t read(uint16_t port, MachineTime now) override;
    void write(uint16_t port, uint8_t value, MachineTime now) override;

    // Edge: sets the request bit of line 0..15.
    void raise(int line);
    // Withdraws a request not yet acknowledged.
    void lower(int line);
    // The vector the controllers would hand the CPU now, or -1.
    int pending_vector() const;
    // The CPU's acknowledge: moves the winning request into service and
    // returns its vector, or -1 when nothing is pending.
    int acknowledge();
    // A line left in service (an end of interrupt never sent) and masks
    // other than the BIOS left.
    void audit(std::vector<std::string>* faults) const override;

private:
    struct Chip {
        uint8_t irr = 0;
        uint8_t isr = 0;
        uint8_t imr = 0xFF;
        bool read_isr = false;  // OCW3 selects what the command port reads back
        uint8_t vector_base = 0;
    };

    Chip* chip_for(uint16_t port);
    int slave_line() const;
    int master_line() const;

    Chip master_;
    Chip slave_;
    uint8_t bios_master_imr_ = 0;
    uint8_t bios_slave_imr_ = 0;
};
