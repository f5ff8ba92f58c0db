#include "platform/pic.h"

#include "platform/device.h"

namespace {

struct Chip {
    uint8_t irr = 0;
    uint8_t isr = 0;
    uint8_t imr = 0xFF;
    bool read_isr = false;  // OCW3 selects what the command port reads back
    uint8_t vector_base = 0;
};

struct Pics {
    Chip master;
    Chip slave;
};

Pics pics;

constexpr int kCascadeLine = 2;

// Highest-priority requested line that no line of equal or higher priority
// in service blocks, or -1. Line 0 has the highest priority, so the lowest
// bit set among requests and in-service lines decides.
int winning_line(const Chip& chip, uint8_t requests) {
    const unsigned either = requests | chip.isr;
    if (either == 0) return -1;
    const int line = __builtin_ctz(either);
    return (chip.isr >> line) & 1 ? -1 : line;
}

int slave_line() { return winning_line(pics.slave, pics.slave.irr & ~pics.slave.imr); }

int master_line() {
    if ((pics.master.irr | pics.slave.irr) == 0) return -1;
    uint8_t requests = pics.master.irr;
    if (slave_line() >= 0) requests |= 1u << kCascadeLine;
    return winning_line(pics.master, requests & ~pics.master.imr);
}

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

void write_command(Chip& chip, uint8_t value) {
    if (value & 0x10) return;  // initialisation words: the BIOS layout is kept
    if (value & 0x08) {        // OCW3
        if (value & 0x02) chip.read_isr = (value & 0x01) != 0;
        return;
    }
    end_of_interrupt(chip, value);  // OCW2
}

Chip* chip_for(uint16_t port) {
    if (port == 0x20 || port == 0x21) return &pics.master;
    if (port == 0xA0 || port == 0xA1) return &pics.slave;
    return nullptr;
}

}  // namespace

void pic_reset() {
    pics = Pics{};
    pics.master.vector_base = 0x08;
    pics.slave.vector_base = 0x70;
    pics.master.imr = 0xF8;  // timer, keyboard and the cascade open, as the BIOS leaves them
    pics.slave.imr = 0xFF;
}

bool pic_owns_port(uint16_t port) { return chip_for(port) != nullptr; }

uint8_t pic_read(uint16_t port) {
    Chip& chip = *chip_for(port);
    if (port & 1) return chip.imr;
    return chip.read_isr ? chip.isr : chip.irr;
}

void pic_write(uint16_t port, uint8_t value) {
    Chip& chip = *chip_for(port);
    if (port & 1) {
        chip.imr = value;
    } else {
        write_command(chip, value);
    }
}

void pic_raise_irq(int line) {
    if (line < 0 || line > 15) return;
    Chip& chip = line < 8 ? pics.master : pics.slave;
    chip.irr |= static_cast<uint8_t>(1u << (line & 7));
}

void pic_lower_irq(int line) {
    if (line < 0 || line > 15) return;
    Chip& chip = line < 8 ? pics.master : pics.slave;
    chip.irr &= static_cast<uint8_t>(~(1u << (line & 7)));
}

int pic_pending_vector() {
    const int line = master_line();
    if (line < 0) return -1;
    if (line == kCascadeLine) {
        const int s = slave_line();
        if (s >= 0) return pics.slave.vector_base + s;
    }
    return pics.master.vector_base + line;
}

int pic_acknowledge() {
    const int line = master_line();
    if (line < 0) return -1;
    const uint8_t bit = static_cast<uint8_t>(1u << line);
    pics.master.isr |= bit;
    if (line == kCascadeLine) {
        const int s = slave_line();
        if (s >= 0) {
            const uint8_t sbit = static_cast<uint8_t>(1u << s);
            pics.slave.isr |= sbit;
            pics.slave.irr &= static_cast<uint8_t>(~sbit);
            return pics.slave.vector_base + s;
        }
    }
    pics.master.irr &= static_cast<uint8_t>(~bit);
    return pics.master.vector_base + line;
}
