// The video encoder: 8-bit pictures become 32-bit pixels through the palette;
// a key frame every 300 frames carries the whole picture, the frames between
// carry the 16 x 16 blocks that changed, as the XOR of new and old pixels.
#pragma once

#include <cstdint>

#include "video/frame_buffer.h"
#include "video/palette.h"

// DAC value 0..63 to 0..255 (63 -> 255), taken modulo 256.
uint8_t expand_6_to_8(uint8_t value);
void xor_bytes(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t count);
// Converts the 64,000-byte picture into rgb_current; factor 256 = unchanged.
void palette_to_rgb32(const uint8_t* picture, const Palette& palette, uint32_t factor);
// Writes one "00dc" chunk for rgb_current (against rgb_previous unless a key
// frame) and its index entry.
void zmbv_encode_frame(bool key);
