/*
 * Turns a picture in memory into the bytes of a PNG file and writes them to disk. The encoder
 * appends the signature and then each chunk to one byte vector, so the order of its calls is the
 * order in the file. A failed compression yields an empty vector, which the writer checks before
 * it opens or truncates the target.
 */
#include "png_writer.h"

#include <zlib.h>

#include <cstdio>

namespace {

// Most significant byte first, as PNG stores its integers: 0x01020304 becomes 01 02 03 04.
void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Length, type, data and the CRC of type and data.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put_be32(out, uint32_t(data.size()));
    // Marks the spot after the length, because the CRC leaves the length out.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, uInt(out.size() - start));
    put_be32(out, uint32_t(crc));
}

}  // namespace

std::vector<uint8_t> encode_png(const PngImage& image) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> out(kSignature, kSignature + 8);

    std::vector<uint8_t> header;
    put_be32(header, uint32_t(image.width));
    put_be32(header, uint32_t(image.height));
    header.push_back(8);                                // bits per channel
    header.push_back(image.channels == 4 ? 6 : image.channels == 3 ? 2 : 3);  // RGBA, RGB or indexed
    header.insert(header.end(), {0, 0, 0});  // deflate, adaptive filters, no interlace
    put_chunk(out, "IHDR", header);
    // An indexed picture needs its palette ahead of the IDAT chunk.
    if (image.channels == 1) put_chunk(out, "PLTE", image.palette);

    // Each row with filter type 0 (none): the pictures are flat colours that
    // deflate handles well as they are.
    const size_t row_bytes = size_t(image.width) * size_t(image.channels);
    std::vector<uint8_t> raw;
    raw.reserve((row_bytes + 1) * size_t(image.height));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        const uint8_t* row = image.pixels.data() + row_bytes * size_t(y);
        raw.insert(raw.end(), row, row + row_bytes);
    }
    // The worst-case size goes in; compress2 replaces it with the length really used, to which the
    // buffer is then cut.
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 9) != Z_OK) return {};
    packed.resize(packed_size);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return out;
}

bool write_png(const PngImage& image, const std::string& path) {
    const std::vector<uint8_t> bytes = encode_png(image);
    if (bytes.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write, and an error in the
    // last flush counts as failure.
    return std::fclose(f) == 0 && written;
}
