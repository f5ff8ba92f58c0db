#include "pc/pic.h"

#include <cstdio>

namespace {

constexpr int kCascadeLine = 2;

// Highest-priority requested line that no line of equal or higher priority
// in service blocks, or -1. Line 0 has the highest priority, so the lowest
// bit set among requests and in-service lines decides.
template <typename Chip>
int winning_line(const Chip& chip, uint8_t requests) {
    const unsigned either = requests | chip.isr;
    // __builtin_ctz is undefined for zero.
    if (either == 0) return -1;
    const int line = __builtin_ctz(either);
    return (chip.isr >> line) & 1 ? -1 : line;
}

template <typename Chip>
void end_of_interrupt(Chip& chip, uint8_t command) {
    const uint8_t kind = command & 0xE0;
    if (kind == 0x20) {  // non-specific: the highest-priority line in service
        for (int line = 0; line < 8; ++line) {
            const uint8_t bit = static_cast<uint8_t>(1u << line);
            if (chip.isr & bit) {
                chip.isr &= static_cast<uint8_t>(~bit);
                return;
            }
        }
    } else if (kind == 0x60) {  // specific: the line named in the low bits
        chip.isr &= static_cast<uint8_t>(~(1u << (command & 7)));
    }
}

template <typename Chip>
void write_command(Chip& chip, uint8_t value) {
    if (value & 0x10) return;  // initialisation words: the BIOS layout is kept
    if (value & 0x08) {        // OCW3
        // Bit 0 counts only when bit 1 is set: 0Ah selects irr, 0Bh isr, and other values keep the
        // selection.
        if (value & 0x02) chip.read_isr = (value & 0x01) != 0;
        return;
    }
    end_of_interrupt(chip, value);  // OCW2
}

}  // namespace

Pic::Pic() {
    master_.vector_base = 0x08;
    slave_.vector_base = 0x70;
    master_.imr = 0xF8;  // timer, keyboard and the cascade open, as the BIOS leaves them
    slave_.imr = 0xFF;
    bios_master_imr_ = master_.imr;
    bios_slave_imr_ = slave_.imr;
}

void Pic::audit(std::vector<std::string>* faults) const {
    for (int line = 0; line < 16; ++line) {
        const uint8_t isr = line < 8 ? master_.isr : slave_.isr;
        if (isr & (1u << (line & 7))) {
            faults->push_back("interrupt line " + std::to_string(line) + " left in service (no end of interrupt" +
                              (line >= 8 ? " to the second controller)" : ")"));
        }
    }
    if (master_.imr != bios_master_imr_ || slave_.imr != bios_slave_imr_) {
        char text[96];
        std::snprintf(text, sizeof text, "interrupt masks %02X/%02X, the BIOS left %02X/%02X", master_.imr, slave_.imr,
                      bios_master_imr_, bios_slave_imr_);
        faults->push_back(text);
    }
}

// Null for a foreign port; read and write dereference the result unchecked, so callers must pass a
// port that owns_port accepts.
Pic::Chip* Pic::chip_for(uint16_t port) {
    if (port == 0x20 || port == 0x21) return &master_;
    if (port == 0xA0 || port == 0xA1) return &slave_;
    return nullptr;
}

int Pic::slave_line() const { return winning_line(slave_, slave_.irr & ~slave_.imr); }

int Pic::master_line() const {
    if ((master_.irr | slave_.irr) == 0) return -1;
    uint8_t requests = master_.irr;
    // Derived at each query and never stored in irr, so the cascade request vanishes once the
    // slave's is masked or withdrawn.
    if (slave_line() >= 0) requests |= 1u << kCascadeLine;
    return winning_line(master_, requests & ~master_.imr);
}

bool Pic::owns_port(uint16_t port) const { return port == 0x20 || port == 0x21 || port == 0xA0 || port == 0xA1; }

uint8_t Pic::read(uint16_t port, MachineTime) {
    Chip& chip = *chip_for(port);
    if (port & 1) return chip.imr;
    return chip.read_isr ? chip.isr : chip.irr;
}

void Pic::write(uint16_t port, uint8_t value, MachineTime) {
    Chip& chip = *chip_for(port);
    if (port & 1) {
        chip.imr = value;
    } else {
        write_command(chip, value);
    }
}

void Pic::raise(int line) {
    if (line < 0 || line > 15) return;
    Chip& chip = line < 8 ? master_ : slave_;
    // Raising a line again before its acknowledge still leaves one request; a masked line keeps
    // its bit until unmasked.
    chip.irr |= static_cast<uint8_t>(1u << (line & 7));
}

void Pic::lower(int line) {
    if (line < 0 || line > 15) return;
    Chip& chip = line < 8 ? master_ : slave_;
    chip.irr &= static_cast<uint8_t>(~(1u << (line & 7)));
}

int Pic::pending_vector() const {
    const int line = master_line();
    if (line < 0) return -1;
    if (line == kCascadeLine) {
        const int s = slave_line();
        if (s >= 0) return slave_.vector_base + s;
    }
    return master_.vector_base + line;
}

int Pic::acknowledge() {
    const int line = master_line();
    if (line < 0) return -1;
    const uint8_t bit = static_cast<uint8_t>(1u << line);
    master_.isr |= bit;
    if (line == kCascadeLine) {
        // Must precede setting the slave's in-service bit, which would make the winner block
        // itself.
        const int s = slave_line();
        if (s >= 0) {
            const uint8_t sbit = static_cast<uint8_t>(1u << s);
            slave_.isr |= sbit;
            slave_.irr &= static_cast<uint8_t>(~sbit);
            return slave_.vector_base + s;
        }
    }
    master_.irr &= static_cast<uint8_t>(~bit);
    return master_.vector_base + line;
}
