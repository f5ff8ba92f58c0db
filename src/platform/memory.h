// Physical memory of the virtual PC and the DOS blocks of conventional memory.
#pragma once

#include <cstdint>

constexpr uint32_t kPhysicalBytes = 0x110000;  // 1 MiB plus the 64 KiB above it
constexpr uint32_t kVideoMemory = 0xA0000;
constexpr uint32_t kRomFont8x8 = 0xFFA6E;      // F000:FA6E

// Clears memory, frees every DOS block and places the 8x8 character set
// (128 glyphs of 8 bytes; zeros when `font` is null) in the ROM.
void memory_reset(const uint8_t* font);
