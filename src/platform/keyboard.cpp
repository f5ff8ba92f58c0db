#include "platform/keyboard.h"

#include "platform/device.h"

namespace {

constexpr int kBufferSize = 16;
constexpr uint8_t kOutputFull = 0x01;
constexpr uint8_t kSystemFlag = 0x04;
constexpr uint8_t kUnlocked = 0x10;

struct Keyboard {
    uint8_t buffer[kBufferSize] = {};
    int head = 0;
    int count = 0;
    uint8_t output = 0;
    bool output_full = false;
};

Keyboard kbd;

// Moves the next buffered code into the output register and interrupts.
void fill_output() {
    if (kbd.output_full || kbd.count == 0) return;
    kbd.output = kbd.buffer[kbd.head];
    kbd.head = (kbd.head + 1) % kBufferSize;
    --kbd.count;
    kbd.output_full = true;
    pic_raise_irq(1);
}

}  // namespace

void keyboard_reset() { kbd = Keyboard{}; }

bool keyboard_owns_port(uint16_t port) { return port == 0x60 || port == 0x64; }

uint8_t keyboard_read(uint16_t port) {
    if (port == 0x64) {
        return static_cast<uint8_t>(kSystemFlag | kUnlocked | (kbd.output_full ? kOutputFull : 0));
    }
    const uint8_t v = kbd.output;  // an empty register repeats the last code
    kbd.output_full = false;
    fill_output();
    return v;
}

void keyboard_write(uint16_t port, uint8_t value) {
    (void)port;
    (void)value;  // controller and keyboard commands are accepted and ignored
}

void keyboard_type(uint8_t scan_code) {
    if (kbd.count == kBufferSize) return;
    kbd.buffer[(kbd.head + kbd.count) % kBufferSize] = scan_code;
    ++kbd.count;
    fill_output();
}
