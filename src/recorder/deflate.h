// A small deflate encoder for pixel rows: fixed Huffman codes only, and for
// each position exactly two match candidates, the pixel to the left and the
// same place in the previous row. Each frame's data ends with an empty stored
// block, so it ends on a byte boundary and inflates with a sync flush; the
// stream itself is never closed. The encoder writes into a buffer that its
// caller owns and sizes with deflate_bound.
#pragma once

#include <cstddef>
#include <cstdint>

// Room a buffer needs for the data of `bytes` input bytes: at most 9 bits a
// byte (a literal; a match spends less), the block headers and the closing
// stored block, and 8 bytes that the encoder may store past its output.
constexpr size_t deflate_bound(size_t bytes) { return (bytes * 9 + 7) / 8 + 32; }

class DeflateEncoder {
public:
    // Starts a frame's data at `out`: no pending bits, nothing written.
    void reset(uint8_t* out);
    // Bytes written since reset; complete after end_frame.
    size_t size() const { return fill_; }

    void put_byte(uint8_t value);
    // The low `count` bits of `value`, least significant first.
    void put_bits(uint32_t value, int count);
    // A Huffman code of `length` bits, most significant bit first.
    void put_code(uint32_t code, int length);
    void align();
    // A literal/length symbol 0..287 with the fixed code.
    void literal(int symbol);
    // A length 3..258 and a distance 1..32768.
    void match(int length, int distance);
    // Starts a non-final block with fixed codes.
    void begin_block();
    // Ends the block and adds the empty stored block.
    void end_frame();
    // Compresses `length` bytes of `data` into the current block. `previous`
    // is null or the `length` bytes compressed just before, so that they lie
    // exactly `length` bytes back in the uncompressed stream.
    void compress(const uint8_t* data, const uint8_t* previous, uint32_t length);

private:
    uint8_t* out_ = nullptr;
    size_t fill_ = 0;
    uint32_t bit_buffer_ = 0;  // pending bits, the oldest in bit 0
    int bit_count_ = 0;        // 0..7 between calls
};
