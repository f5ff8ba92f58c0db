// Physical memory of the virtual PC and the DOS blocks of conventional memory.
#pragma once

#include <cstdint>

constexpr uint32_t kPhysicalBytes = 0x110000;  // 1 MiB plus the 64 KiB above it
constexpr uint32_t kVideoMemory = 0xA0000;
constexpr uint32_t kRomFont8x8 = 0xFFA6E;      // F000:FA6E

// Clears memory, frees every DOS block and places the 8x8 character set
// (128 glyphs of 8 bytes; zeros when `font` is null) in the ROM. Conventional
// memory is free from 64 KiB up; with `crowded_low_memory` only from 3F000h,
// as on a PC whose DOS and resident programs take more: a block of a few
// KiB given out first then crosses 40000h, a boundary that neither an 8-bit
// DMA channel (64 KiB pages) nor a 16-bit one (128 KiB) can cross.
void memory_reset(const uint8_t* font, bool crowded_low_memory = false);
