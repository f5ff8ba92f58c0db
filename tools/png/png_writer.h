// PNG files of 8-bit RGB or RGBA pixels, compressed with zlib, for the
// pictures the build tools draw (icons, specimen sheets).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngImage {
    int width = 0;
    int height = 0;
    int channels = 4;             // 1: palette index; 3: red, green, blue; 4: and alpha
    std::vector<uint8_t> pixels;  // rows top to bottom, width * channels bytes each
    std::vector<uint8_t> palette; // with 1 channel: red, green, blue of each index
};

// The whole file in memory; empty when compression fails.
std::vector<uint8_t> encode_png(const PngImage& image);
// False when the file cannot be written.
bool write_png(const PngImage& image, const std::string& path);
