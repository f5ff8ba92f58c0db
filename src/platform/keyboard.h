// The keyboard controller: data port 60h, status port 64h, a small buffer of
// scan codes from the host and IRQ1 for every code that reaches the port.
#pragma once

#include <cstdint>

void keyboard_reset();
bool keyboard_owns_port(uint16_t port);
uint8_t keyboard_read(uint16_t port);
void keyboard_write(uint16_t port, uint8_t value);
// A code typed on the host; dropped when the buffer is full, as a keyboard does.
void keyboard_type(uint8_t scan_code);
