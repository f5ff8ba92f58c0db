// Reading RIFF/WAVE files of uncompressed PCM into the sample table as
// signed 16-bit mono frames at the file's own rate.
#pragma once

#include <cstdint>
#include <cstdio>

// Loads `path` (a DOS name, opened with dos_fopen) into the lowest free slot;
// a file cut short is said on standard error and loaded as far as it goes.
// Returns the slot 0..31, or a negated AudioError: -1 cannot open, -3 not a
// supported WAV file, -4 out of memory, -5 no free slot (checked before the
// file is opened).
int32_t load_wav(const char* path);
// load_wav on an open file, from its start; the caller closes it. When
// `cut` is given it is set to the bytes of sound the data chunk claims
// beyond the end of the file (0 for a whole file, and for one whose size
// field says 0xFFFFFFFF, "unknown", as a streaming writer leaves it).
int32_t load_wav_from(std::FILE* file, uint64_t* cut = nullptr);

// Called after every 128 frames read, so that the output keeps being fed
// while a file loads. Null (the default) for none.
using WavLoadHook = void (*)();
void set_wav_load_hook(WavLoadHook hook);

// Little-endian numbers; 0 when fewer bytes could be read.
uint16_t read_u16le(std::FILE* file);
uint32_t read_u32le(std::FILE* file);
// The bytes from `position` to the end of the file (0 when it ends before);
// what a size field may claim is never more than this.
uint64_t bytes_from(std::FILE* file, long position);
// One PCM value as signed 16 bits: 16-bit little-endian as is, 8-bit
// unsigned as (byte - 128) << 8.
int16_t decode_pcm(const uint8_t* bytes, uint32_t bits);

// The largest sample the loader will allocate, in bytes of 16-bit frames.
// A file holding more is treated as out of memory (-4), as the show's
// machine would be. A size field that claims more than the file holds
// (damaged, or 0xFFFFFFFF from a recorder that could not seek back) counts
// only the bytes present.
constexpr uint32_t kMaxSampleBytes = 16u << 20;
