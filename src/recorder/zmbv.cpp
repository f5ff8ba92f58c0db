// The video encoder. Delta frames use 16 x 16 blocks with motion (0, 0) only:
// a block is either unchanged or sent as the XOR of its new and old pixels.
#include "recorder/zmbv.h"

#include <bit>
#include <cstring>

#include "recorder/avi_writer.h"
#include "recorder/deflate.h"
#include "recorder/recorder_state.h"

static_assert(std::endian::native == std::endian::little, "pixels are stored as 32-bit words");

namespace {

RecorderState& rs = recorder_state;

constexpr uint32_t kBlockSize = 16;
constexpr uint32_t kBlockColumns = 20;
constexpr uint32_t kBlockRows = 13;  // the last block row is 8 pixels high
constexpr uint32_t kBlockRowBytes = kBlockSize * 4;
constexpr uint32_t kBlockTableBytes = kBlockColumns * kBlockRows * 2;
constexpr uint32_t kIndexKeyFrame = 0x10;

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

bool block_changed(uint32_t i, uint32_t j) {
    for (uint32_t k = 0; k < block_height(i); ++k) {
        const uint32_t at = block_offset(i, j, k);
        if (std::memcmp(rs.rgb_current + at, rs.rgb_previous + at, kBlockRowBytes) != 0) return true;
    }
    return false;
}

void encode_key_frame() {
    for (uint8_t byte : kKeyFrameHeader) deflate_put_byte(byte);
    deflate_begin_block();
    for (uint32_t y = 0; y < 200; ++y) {
        const uint8_t* row = rs.rgb_current + y * kRgbRowBytes;
        deflate_compress(row, y > 0 ? row - kRgbRowBytes : nullptr, kRgbRowBytes);
    }
}

void encode_delta_frame() {
    deflate_put_byte(0x00);
    deflate_begin_block();
    uint8_t table[kBlockTableBytes] = {};
    for (uint32_t i = 0; i < kBlockRows; ++i) {
        for (uint32_t j = 0; j < kBlockColumns; ++j) {
            if (block_changed(i, j)) table[2 * (kBlockColumns * i + j)] = 1;
        }
    }
    deflate_compress(table, nullptr, kBlockTableBytes);
    for (uint32_t i = 0; i < kBlockRows; ++i) {
        for (uint32_t j = 0; j < kBlockColumns; ++j) {
            if (!table[2 * (kBlockColumns * i + j)]) continue;
            uint8_t* row = rs.xor_row_a;
            uint8_t* previous = nullptr;
            for (uint32_t k = 0; k < block_height(i); ++k) {
                const uint32_t at = block_offset(i, j, k);
                xor_bytes(row, rs.rgb_current + at, rs.rgb_previous + at, kBlockRowBytes);
                deflate_compress(row, previous, kBlockRowBytes);
                previous = row;
                row = row == rs.xor_row_a ? rs.xor_row_b : rs.xor_row_a;
            }
        }
    }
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

void palette_to_rgb32(const uint8_t* picture, const Palette& palette, uint32_t factor) {
    uint32_t colours[256];  // 0x00RRGGBB: the bytes blue, green, red, 0
    for (int c = 0; c < 256; ++c) {
        const uint32_t red = (expand_6_to_8(palette[3 * c]) * factor) >> 8;
        const uint32_t green = (expand_6_to_8(palette[3 * c + 1]) * factor) >> 8;
        const uint32_t blue = (expand_6_to_8(palette[3 * c + 2]) * factor) >> 8;
        colours[c] = ((red & 0xFF) << 16) | ((green & 0xFF) << 8) | (blue & 0xFF);
    }
    // Two pixels per 64-bit store.
    uint8_t* out = rs.rgb_current;
    for (uint32_t p = 0; p < kFrameBytes; p += 2, out += 8) {
        const uint64_t pair = colours[picture[p]] | (static_cast<uint64_t>(colours[picture[p + 1]]) << 32);
        std::memcpy(out, &pair, 8);
    }
}

void zmbv_encode_frame(bool key) {
    const uint32_t chunk_start = rs.file_position;
    if (rs.error != recorder_ok) return;
    avi_put_fourcc("00dc");
    avi_put_u32(0);
    const uint32_t data_start = rs.file_position;
    deflate_reset();
    if (key) {
        encode_key_frame();
    } else {
        encode_delta_frame();
    }
    deflate_end_frame();
    const uint32_t size = rs.file_position - data_start;
    if (size & 1) avi_put_u8(0);
    avi_patch_u32(data_start - 4, size);
    if (rs.error != recorder_ok) return;
    if (!avi_index_add("00dc", key ? kIndexKeyFrame : 0, chunk_start - rs.movi_base, size)) return;
    if (rs.largest_chunk < size) rs.largest_chunk = size;
    if (rs.largest_video_chunk < size) rs.largest_video_chunk = size;
}
