// Writing sounds as RIFF/WAVE files of uncompressed PCM, in the layouts the
// show's loader has to cope with: 8 or 16 bits, mono or stereo, a plain or an
// extended (18-byte) format chunk, and an optional LIST chunk before the data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synth.h"

struct WavLayout {
    uint32_t rate = 22050;
    uint16_t bits = 16;             // 8 (unsigned) or 16 (signed)
    bool extended_format = false;   // fmt chunk of 18 bytes, extension size 0
    std::string info_name;          // when not empty: LIST/INFO with INAM = name
};

// The whole file as bytes. `right` empty means mono; otherwise it must have
// as many samples as `left`. Samples are rounded and clamped to the range.
std::vector<uint8_t> encode_wav(const WavLayout& layout, const Signal& left, const Signal& right);

// Writes the bytes to `path`; false (with errno set by the C library) if the
// file cannot be created or completely written.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
