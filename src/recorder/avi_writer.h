// The AVI file writer: buffered little-endian output with a sticky error, the
// fixed header, chunks, the idx1 index and the sizes patched at the end.
#pragma once

#include <cstdint>

#include "recorder/recorder.h"

void avi_write(const void* bytes, uint32_t count);
void avi_put_u8(uint8_t value);
void avi_put_u16(uint16_t value);
void avi_put_u32(uint32_t value);
void avi_put_fourcc(const char* text);
// Overwrites 4 bytes at `position`, then returns to the end of the file.
void avi_patch_u32(uint32_t position, uint32_t value);
bool avi_index_add(const char* fourcc, uint32_t flags, uint32_t offset, uint32_t size);
void avi_write_chunk(const char* fourcc, const void* data, uint32_t size, uint32_t flags);
// One recorded frame: its "00dc" chunk from a buffer laid out as the encoder
// pool's (kChunkHeaderBytes of room, the data, a byte for the pad), indexed
// after it is written, then the "01wb" chunk of its sound. Nothing once a
// failure is recorded; a file already past the size limit fails with that.
void avi_write_frame(uint8_t* chunk, uint32_t video_size, bool key, const int16_t* audio);

// The 326 bytes up to the list type "movi", with every patch position noted.
void avi_write_header();
// The idx1 chunk, then the final sizes; `movi_end` is the end of the last
// chunk of the movi list.
void avi_write_index();
void avi_patch_final_sizes(uint32_t movi_end);
