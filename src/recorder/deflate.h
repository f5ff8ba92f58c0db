// A small deflate encoder for pixel rows: fixed Huffman codes only, and for
// each position exactly two match candidates, the pixel to the left and the
// same place in the previous row. Each frame's data ends with an empty stored
// block, so it ends on a byte boundary and inflates with a sync flush; the
// stream itself is never closed. Output goes to the AVI writer.
#pragma once

#include <cstdint>

// Starts a frame's data: no pending bits and no buffered bytes.
void deflate_reset();
void deflate_put_byte(uint8_t value);
// The low `count` bits of `value`, least significant first.
void deflate_put_bits(uint32_t value, int count);
// A Huffman code of `length` bits, most significant bit first.
void deflate_put_code(uint32_t code, int length);
void deflate_align();
// A literal/length symbol 0..287 with the fixed code.
void deflate_literal(int symbol);
// A length 3..258 and a distance 1..32768.
void deflate_match(int length, int distance);
// Starts a non-final block with fixed codes.
void deflate_begin_block();
// Ends the block, adds the empty stored block and writes everything out.
void deflate_end_frame();
void deflate_flush();
// Compresses `length` bytes of `data` into the current block. `previous` is
// null or the `length` bytes compressed just before, so that they lie exactly
// `length` bytes back in the uncompressed stream.
void deflate_compress(const uint8_t* data, const uint8_t* previous, uint32_t length);
