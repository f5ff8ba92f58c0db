// The four glyph tables, 256 codes each, row by row from the top.
#pragma once

#include <cstdint>

// 8 x 8, code page 437, one byte per row (bit 7 leftmost). Its first 128
// glyphs are also the machine's ROM character set at F000:FA6E.
extern const uint8_t glyphs_8x8[256 * 8];

// 8 x 16, code page 437, one byte per row.
extern const uint8_t glyphs_8x16[256 * 16];

// 16 x 16 heavy face, code page 437, one word per row (bit 15 leftmost).
extern const uint16_t glyphs_16x16[256 * 16];

// 16 x 16 hand-drawn face of the credits, ISO 8859-1, one word per row.
extern const uint16_t glyphs_credits[256 * 16];
