// The interval timer at 1193182 Hz (ports 40h..43h) and system control
// port B (61h), whose bit 0 gates channel 2. Channel 0 raises IRQ0.
#pragma once

#include <cstdint>

#include "platform/device.h"

void pit_reset();
bool pit_owns_port(uint16_t port);
uint8_t pit_read(uint16_t port, MachineTime now);
void pit_write(uint16_t port, uint8_t value, MachineTime now);
// Raises IRQ0 for every output edge of channel 0 that has happened by `now`
// (several edges since the last call still make one request).
void pit_advance(MachineTime now);
// When channel 0 next raises IRQ0, or kNever.
MachineTime pit_next_event(MachineTime now);
