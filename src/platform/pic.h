// The two cascaded interrupt controllers: request, in-service and mask
// registers, fully nested priorities (0, 1, 8..15, 3..7), non-specific and
// specific end of interrupt, vectors 08h..0Fh and 70h..77h.
#pragma once

#include <cstdint>

void pic_reset();
bool pic_owns_port(uint16_t port);
uint8_t pic_read(uint16_t port);
void pic_write(uint16_t port, uint8_t value);
// The vector the controllers would hand the CPU now, or -1.
int pic_pending_vector();
// The CPU's acknowledge: moves the winning request into service and returns
// its vector, or -1 when nothing is pending.
int pic_acknowledge();
