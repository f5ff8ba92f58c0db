// The BIOS of the virtual PC: its default interrupt handlers, its data area
// and the video services the program calls.
#include <cstring>

#include "pc/bus.h"
#include "pc/machine_internal.h"
#include "pc/memory.h"

namespace {

constexpr uint32_t kVideoModeByte = 0x449;
constexpr uint32_t kColumnsWord = 0x44A;
constexpr uint32_t kCursorShapeWord = 0x460;
constexpr uint32_t kTickDword = 0x46C;

void store16(uint32_t address, uint16_t value) { std::memcpy(physical_memory() + address, &value, 2); }

// 0x20 is the 8259's non-specific end of interrupt. Until it is sent, the interrupt stays in
// service and holds back those of equal or lower priority.
void end_master() { write_port(0x20, 0x20); }

// The second controller's requests reach the CPU through an input of the first, so an interrupt
// from it is in service on both and each needs its own end.
void end_slave() {
    write_port(0xA0, 0x20);
    write_port(0x20, 0x20);
}

void bios_timer() {
    uint32_t ticks;
    std::memcpy(&ticks, physical_memory() + kTickDword, 4);
    ++ticks;
    std::memcpy(physical_memory() + kTickDword, &ticks, 4);
    end_master();
}

void bios_keyboard() {
    (void)read_port(0x60);
    end_master();
}

void bios_return() {}

}  // namespace

// Vectors 0x08-0x0F are IRQ 0-7 and 0x70-0x77 are IRQ 8-15, so those handlers must end the
// interrupt; the rest simply return.
void bios_default_vectors(InterruptVector vectors[256]) {
    for (int v = 0; v < 256; ++v) {
        InterruptHandler h = bios_return;
        if (v == 0x08) {
            h = bios_timer;
        } else if (v == 0x09) {
            h = bios_keyboard;
        } else if (v >= 0x0A && v <= 0x0F) {
            h = end_master;
        } else if (v >= 0x70 && v <= 0x77) {
            h = end_slave;
        }
        // Sixteen bytes apart, every vector gets its own address: 0x08 gives 0xE080, and 0xFF
        // gives 0xEFF0, still within 16 bits.
        vectors[v] = InterruptVector{h, 0x00F0, static_cast<uint32_t>(0xE000 + v * 16)};
    }
}

void bios_reset_data() {
    physical_memory()[kVideoModeByte] = 3;
    store16(kColumnsWord, 80);
    store16(kCursorShapeWord, 0x0607);
}

void bios_set_video_mode(uint8_t mode) {
    BusSession session;
    session.bus().vga.set_mode(mode, physical_memory());
    // Bit 7 asks for video memory to be kept and is no part of the mode number: 0x93 reaches the
    // VGA whole but is recorded as 0x13, with 40 columns.
    const uint8_t m = mode & 0x7F;
    physical_memory()[kVideoModeByte] = m;
    store16(kColumnsWord, m == 0x13 ? 40 : 80);
    machine_note_video_mode(m);
}

void bios_set_cursor_shape(uint16_t cx) {
    BusSession session;
    store16(kCursorShapeWord, cx);
}
