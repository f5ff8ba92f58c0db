// The video encoder. Delta frames use 16 x 16 blocks with motion (0, 0) only:
// a block is either unchanged or sent as the XOR of its new and old pixels.
#include "recorder/zmbv.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "pixels are stored as 32-bit words");

namespace {

constexpr uint32_t kBlockSize = 16;
constexpr uint32_t kBlockColumns = 20;
constexpr uint32_t kBlockRows = 13;  // the last block row is 8 pixels high
constexpr uint32_t kBlockRowBytes = kBlockSize * 4;
static_assert(kZmbvBlockTableBytes == kBlockColumns * kBlockRows * 2);

// Frame flags, version 0.1, zlib compression, 32-bit pixels, 16 x 16 blocks,
// then the zlib stream header (deflate, 32 KB window, no dictionary).
constexpr uint8_t kKeyFrameHeader[9] = {0x01, 0x00, 0x01, 0x01, 0x08, 0x10, 0x10, 0x78, 0x01};

uint32_t block_height(uint32_t block_row) {
    const uint32_t top = block_row * kBlockSize;
    return 200 - top < kBlockSize ? 200 - top : kBlockSize;
}

uint32_t block_offset(uint32_t block_row, uint32_t block_column, uint32_t k) {
    return (block_row * kBlockSize + k) * kRgbRowBytes + block_column * kBlockRowBytes;
}

bool block_changed(const uint8_t* rgb, const uint8_t* previous, uint32_t i, uint32_t j) {
    for (uint32_t k = 0; k < block_height(i); ++k) {
        const uint32_t at = block_offset(i, j, k);
        if (std::memcmp(rgb + at, previous + at, kBlockRowBytes) != 0) return true;
    }
    return false;
}

}  // namespace

uint8_t expand_6_to_8(uint8_t value) { return static_cast<uint8_t>((value << 2) | (value >> 4)); }

void xor_bytes(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t count) {
    uint32_t n = 0;
    for (; n + 8 <= count; n += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        x ^= y;
        std::memcpy(out + n, &x, 8);
    }
    for (; n < count; ++n) out[n] = a[n] ^ b[n];
}

void palette_colours(uint32_t* colours, const Palette& palette, uint32_t factor) {
    for (int c = 0; c < 256; ++c) {
        const uint32_t red = (expand_6_to_8(palette[3 * c]) * factor) >> 8;
        const uint32_t green = (expand_6_to_8(palette[3 * c + 1]) * factor) >> 8;
        const uint32_t blue = (expand_6_to_8(palette[3 * c + 2]) * factor) >> 8;
        colours[c] = ((red & 0xFF) << 16) | ((green & 0xFF) << 8) | (blue & 0xFF);
    }
}

// Eight pixels a turn from one 64-bit load of indices, two pixels per 64-bit
// store, kept scalar: GCC's vectorised form of the loop gathers the table
// entries one by one and runs at about half this speed (bench/palette_bench).
// Clang has no such attribute.
#if defined(__GNUC__) && !defined(__clang__)
#define KEEP_SCALAR __attribute__((optimize("no-tree-vectorize")))
#else
#define KEEP_SCALAR
#endif
KEEP_SCALAR void palette_to_rgb32(uint8_t* out, const uint8_t* picture, const Palette& palette,
                                  uint32_t factor) {
    uint32_t colours[256];
    palette_colours(colours, palette, factor);
    for (uint32_t p = 0; p < kFrameBytes; p += 8, out += 32) {
        uint64_t indices;
        std::memcpy(&indices, picture + p, 8);
        for (int k = 0; k < 4; ++k, indices >>= 16) {
            const uint64_t pair =
                colours[indices & 0xFF] | (static_cast<uint64_t>(colours[(indices >> 8) & 0xFF]) << 32);
            std::memcpy(out + 8 * k, &pair, 8);
        }
    }
}

uint32_t ZmbvEncoder::encode_key(uint8_t* out, const uint8_t* rgb) {
    deflate_.reset(out);
    for (uint8_t byte : kKeyFrameHeader) deflate_.put_byte(byte);
    deflate_.begin_block();
    for (uint32_t y = 0; y < 200; ++y) {
        const uint8_t* row = rgb + y * kRgbRowBytes;
        deflate_.compress(row, y > 0 ? row - kRgbRowBytes : nullptr, kRgbRowBytes);
    }
    return finish();
}

uint32_t ZmbvEncoder::encode_delta(uint8_t* out, const uint8_t* rgb, const uint8_t* previous) {
    deflate_.reset(out);
    deflate_.put_byte(0x00);
    deflate_.begin_block();
    uint8_t table[kZmbvBlockTableBytes] = {};
    for (uint32_t i = 0; i < kBlockRows; ++i) {
        for (uint32_t j = 0; j < kBlockColumns; ++j) {
            if (block_changed(rgb, previous, i, j)) table[2 * (kBlockColumns * i + j)] = 1;
        }
    }
    deflate_.compress(table, nullptr, kZmbvBlockTableBytes);
    compress_changed_blocks(rgb, previous, table);
    return finish();
}

uint32_t ZmbvEncoder::encode_unchanged(uint8_t* out) {
    deflate_.reset(out);
    deflate_.put_byte(0x00);
    deflate_.begin_block();
    const uint8_t table[kZmbvBlockTableBytes] = {};
    deflate_.compress(table, nullptr, kZmbvBlockTableBytes);
    return finish();
}

void ZmbvEncoder::compress_changed_blocks(const uint8_t* rgb, const uint8_t* previous, const uint8_t* table) {
    for (uint32_t i = 0; i < kBlockRows; ++i) {
        for (uint32_t j = 0; j < kBlockColumns; ++j) {
            if (!table[2 * (kBlockColumns * i + j)]) continue;
            uint8_t* row = xor_a_;
            const uint8_t* above = nullptr;
            for (uint32_t k = 0; k < block_height(i); ++k) {
                const uint32_t at = block_offset(i, j, k);
                xor_bytes(row, rgb + at, previous + at, kBlockRowBytes);
                deflate_.compress(row, above, kBlockRowBytes);
                above = row;
                row = row == xor_a_ ? xor_b_ : xor_a_;
            }
        }
    }
}

uint32_t ZmbvEncoder::finish() {
    deflate_.end_frame();
    return static_cast<uint32_t>(deflate_.size());
}
