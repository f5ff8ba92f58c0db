// The video encoder: 8-bit pictures become 32-bit pixels through the palette;
// a key frame carries the whole picture, a delta frame the 16 x 16 blocks
// that changed, as the XOR of new and old pixels. The encoder keeps its own
// state and writes each frame's data into a buffer that its caller owns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recorder/deflate.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

constexpr uint32_t kRgbRowBytes = 320 * 4;
constexpr uint32_t kRgbFrameBytes = kRgbRowBytes * 200;
constexpr uint32_t kZmbvBlockTableBytes = 20 * 13 * 2;
// Room for the data of any one frame.
constexpr size_t kZmbvMaxFrameBytes = 1 + deflate_bound(kRgbFrameBytes + kZmbvBlockTableBytes);

// DAC value 0..63 to 0..255 (63 -> 255), taken modulo 256.
uint8_t expand_6_to_8(uint8_t value);
void xor_bytes(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t count);
// The 256 colours of `palette` as 32-bit pixels (0x00RRGGBB: the bytes blue,
// green, red, 0), scaled by factor / 256.
void palette_colours(uint32_t* colours, const Palette& palette, uint32_t factor);
// Converts the 64,000-byte picture into the 256,000 bytes at `out`
// (blue, green, red, 0 per pixel); factor 256 = unchanged brightness.
void palette_to_rgb32(uint8_t* out, const uint8_t* picture, const Palette& palette, uint32_t factor);

class ZmbvEncoder {
public:
    // `xor_rows`: 2 * kRgbRowBytes of work memory, owned by the caller.
    explicit ZmbvEncoder(uint8_t* xor_rows) : xor_a_(xor_rows), xor_b_(xor_rows + kRgbRowBytes) {}

    // Each writes one frame's data to `out` (kZmbvMaxFrameBytes of room) and
    // returns its size. `rgb` and `previous` are 32-bit pictures.
    uint32_t encode_key(uint8_t* out, const uint8_t* rgb);
    uint32_t encode_delta(uint8_t* out, const uint8_t* rgb, const uint8_t* previous);
    // The delta frame of a picture equal to the previous one: the same bytes
    // as encode_delta gives for it, without looking at the pictures.
    uint32_t encode_unchanged(uint8_t* out);

private:
    void compress_changed_blocks(const uint8_t* rgb, const uint8_t* previous, const uint8_t* table);
    uint32_t finish();

    DeflateEncoder deflate_;
    uint8_t* xor_a_;
    uint8_t* xor_b_;
};
