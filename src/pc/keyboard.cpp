/*
 * A typed code joins a 16-byte ring and moves on to the single output register once that is free,
 * raising IRQ1; reading port 60h frees the register and pulls in the next code.
 */
#include "pc/keyboard.h"

#include "pc/pic.h"

namespace {

constexpr uint8_t kOutputFull = 0x01;
constexpr uint8_t kSystemFlag = 0x04;
constexpr uint8_t kUnlocked = 0x10;

}  // namespace

void Keyboard::fill_output() {
    if (output_full_ || count_ == 0) return;
    output_ = buffer_[head_];
    head_ = (head_ + 1) % kBufferSize;
    --count_;
    output_full_ = true;
    pic_.raise(1);
}

bool Keyboard::owns_port(uint16_t port) const { return port == 0x60 || port == 0x64; }

uint8_t Keyboard::read(uint16_t port, MachineTime) {
    if (port == 0x64) {
        return static_cast<uint8_t>(kSystemFlag | kUnlocked | (output_full_ ? kOutputFull : 0));
    }
    const uint8_t v = output_;  // an empty register repeats the last code
    output_full_ = false;
    fill_output();
    return v;
}

void Keyboard::write(uint16_t, uint8_t, MachineTime) {}

void Keyboard::type(uint8_t scan_code) {
    if (count_ == kBufferSize) return;
    // Head 14 with 3 codes waiting stores at (14 + 3) % 16 = 1.
    buffer_[(head_ + count_) % kBufferSize] = scan_code;
    ++count_;
    fill_output();
}
