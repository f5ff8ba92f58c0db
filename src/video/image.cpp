// Copies of 8-bit pictures to frame_buffer, opaque or keyed, and the loaders
// of headerless picture files.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/pc.h"
#include "video/draw.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

namespace {

// A source rectangle clipped to the screen: copy w x h bytes from
// (src_x, src_y) of the source to (x, y) of the screen.
struct BlitArea {
    int32_t src_x = 0;
    int32_t src_y = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
};

// Places a w x h source with its top-left on (x, y) and cuts it to the
// screen; false when nothing is left.
bool clip_to_screen(int32_t w, int32_t h, int32_t x, int32_t y, BlitArea& area) {
    // Clearing the area first leaves src_x and src_y at 0 for a side that is not cut.
    area = BlitArea{};
    if (x < 0) {
        // The part left of the screen is skipped in the source: x = -10 with w = 50 gives src_x
        // 10, w 40 and x 0.
        area.src_x = -x;
        w += x;
        x = 0;
    }
    if (y < 0) {
        area.src_y = -y;
        h += y;
        y = 0;
    }
    // The sum is made in 64 bits because x + w can pass the int32_t range. With x = 300 and w = 50
    // the width becomes 20; from x = 320 on it is zero or negative and the test below rejects it.
    if (int64_t{x} + w > kScreenWidth) w = kScreenWidth - x;
    if (int64_t{y} + h > kScreenHeight) h = kScreenHeight - y;
    if (w <= 0 || h <= 0) return false;
    area.x = x;
    area.y = y;
    area.w = w;
    area.h = h;
    return true;
}

// Copies n bytes; with a key >= 0, bytes equal to its low 8 bits are left out.
void copy_row(uint8_t* dst, const uint8_t* src, int32_t n, int32_t key) {
    if (key < 0) {
        std::memcpy(dst, src, static_cast<size_t>(n));
        return;
    }
    const uint8_t transparent = static_cast<uint8_t>(key);
    for (int32_t i = 0; i < n; ++i) {
        if (src[i] != transparent) dst[i] = src[i];
    }
}

// Checks nothing: the blits call it with clipped positions, and load_raw_picture tests the row
// first.
uint8_t* screen_row(int32_t x, int32_t y) { return frame_buffer + y * kScreenWidth + x; }

// Clips in two steps, the part to the image and then what is left to the screen, so that each
// copied byte lies inside both.
void blit_part(const Image& image, int32_t src_x, int32_t src_y, int32_t w, int32_t h, int32_t x,
               int32_t y, int32_t key) {
    if (!image.pixels) return;
    // Cut the part to the image first: only the image's own bytes are read.
    if (src_x < 0) {
        // The target moves with the cut, so the remaining pixels keep their place: src_x = -5, w =
        // 20, x = 100 becomes src_x 0, w 15, x 105.
        x -= src_x;
        w += src_x;
        src_x = 0;
    }
    if (src_y < 0) {
        y -= src_y;
        h += src_y;
        src_y = 0;
    }
    if (int64_t{src_x} + w > image.width) w = image.width - src_x;
    if (int64_t{src_y} + h > image.height) h = image.height - src_y;
    if (w <= 0 || h <= 0) return;

    BlitArea area;
    if (!clip_to_screen(w, h, x, y, area)) return;
    // Both cuts add up here, src_x from the image and area.src_x from the screen. Rows are
    // image.width bytes apart, however narrow the part is.
    const uint8_t* src = image.pixels + (int64_t{src_y} + area.src_y) * image.width + src_x + area.src_x;
    for (int32_t r = 0; r < area.h; ++r) {
        copy_row(screen_row(area.x, area.y + r), src + int64_t{r} * image.width, area.w, key);
    }
}

// Copies n bytes from byte offset `offset` of a block-split picture.
void fetch_large(const LargeImage& image, int64_t offset, int32_t n, uint8_t* out) {
    while (n > 0) {
        const int32_t block = static_cast<int32_t>(offset / kLargeImageBlockBytes);
        const int32_t within = static_cast<int32_t>(offset % kLargeImageBlockBytes);
        // A run may cross a block boundary: one that starts 10 bytes before the end of a block
        // takes those 10, then goes on at byte 0 of the next block.
        int32_t chunk = kLargeImageBlockBytes - within;
        if (chunk > n) chunk = n;
        std::memcpy(out, image.blocks[block] + within, static_cast<size_t>(chunk));
        out += chunk;
        offset += chunk;
        n -= chunk;
    }
}

void blit_large(const LargeImage& image, int32_t x, int32_t y, int32_t key) {
    if (!image.blocks[0]) return;
    BlitArea area;
    if (!clip_to_screen(image.width, image.height, x, y, area)) return;
    // Gathers a row that may be split between blocks, as copy_row needs it in one piece. Clipping
    // keeps area.w within kScreenWidth, so the row fits.
    uint8_t row[kScreenWidth];
    for (int32_t r = 0; r < area.h; ++r) {
        const int64_t offset = (int64_t{area.src_y} + r) * image.width + area.src_x;
        fetch_large(image, offset, area.w, row);
        copy_row(screen_row(area.x, area.y + r), row, area.w, key);
    }
}

// std::free ignores null entries, which lets free_large_image pass the whole table.
void free_blocks(uint8_t* const* blocks, int32_t count) {
    for (int32_t b = 0; b < count; ++b) std::free(blocks[b]);
}

}  // namespace

void blit_image(const Image& image, int32_t x, int32_t y) {
    blit_part(image, 0, 0, image.width, image.height, x, y, -1);
}

void blit_image_keyed(const Image& image, int32_t x, int32_t y, int32_t key) {
    blit_part(image, 0, 0, image.width, image.height, x, y, key);
}

void free_image(Image& image) {
    if (image.pixels) {
        std::free(image.pixels);
        image.pixels = nullptr;
    }
}

void blit_image_part(const Image& image, int32_t src_x, int32_t src_y, int32_t width,
                     int32_t height, int32_t x, int32_t y) {
    blit_part(image, src_x, src_y, width, height, x, y, -1);
}

void blit_image_part_keyed(const Image& image, int32_t src_x, int32_t src_y, int32_t width,
                           int32_t height, int32_t x, int32_t y, int32_t key) {
    blit_part(image, src_x, src_y, width, height, x, y, key);
}

void blit_tile(const Image& sheet, int32_t tile_width, int32_t tile_height,
               int32_t tiles_per_row, int32_t k, int32_t x, int32_t y, int32_t key) {
    if (tiles_per_row <= 0) return;
    // Tiles are numbered from the left, then down: with 8 per row and 16 x 16 tiles, k = 10 gives
    // column 2, row 1 and source (32, 16).
    const int64_t column = k % tiles_per_row;
    const int64_t row = k / tiles_per_row;
    const int64_t src_x = column * tile_width;
    const int64_t src_y = row * tile_height;
    // A tile that starts beyond the sheet shows nothing.
    if (src_x < 0 || src_y < 0 || src_x >= sheet.width || src_y >= sheet.height) return;
    blit_part(sheet, static_cast<int32_t>(src_x), static_cast<int32_t>(src_y), tile_width,
              tile_height, x, y, key);
}

int load_image(Image& out, const char* name, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return kLoadNoMemory;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc(bytes));
    if (!pixels) return kLoadNoMemory;
    std::FILE* file = dos_fopen(name, "rb");
    if (!file) {
        std::free(pixels);
        return kLoadCannotOpen;
    }
    const size_t got = std::fread(pixels, 1, bytes, file);
    std::fclose(file);
    if (got != bytes) {
        std::free(pixels);
        return kLoadShortRead;
    }
    // The result is stored only after a complete read, so a failed load leaves out as it was. The
    // caller then owns the pixels and releases them with free_image; an earlier buffer in out is
    // not freed here.
    out.pixels = pixels;
    out.width = width;
    out.height = height;
    return kLoadOk;
}

int load_raw_picture(const char* palette_name, const char* picture_name, int32_t first_row,
                     int32_t rows) {
    // The palette takes effect before the picture is opened, so it stays changed even when the
    // picture then fails to load.
    switch (load_palette_file(palette_name)) {
        case 0:
            break;
        case 1:
            return kLoadCannotOpen;
        default:
            return kLoadShortRead;
    }
    std::FILE* file = dos_fopen(picture_name, "rb");
    if (!file) return kLoadCannotOpen;
    uint8_t dropped[kScreenWidth];
    for (int32_t r = 0; r < rows; ++r) {
        const int64_t y = int64_t{first_row} + r;
        // Rows off the screen are still read, to keep the file position in step: with first_row =
        // -10 the first ten go to dropped and the eleventh lands on screen row 0.
        uint8_t* dst = (y >= 0 && y < kScreenHeight) ? screen_row(0, static_cast<int32_t>(y)) : dropped;
        if (std::fread(dst, 1, kScreenWidth, file) != static_cast<size_t>(kScreenWidth)) {
            std::fclose(file);
            return kLoadShortRead;
        }
    }
    std::fclose(file);
    return kLoadOk;
}

int load_raw_screen(const char* palette_name, const char* picture_name) {
    return load_raw_picture(palette_name, picture_name, 0, kScreenHeight);
}

int load_large_image(LargeImage& out, const char* name, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return kLoadTooLarge;
    const int64_t bytes = int64_t{width} * height;
    if (bytes > kLargeImageMaxBytes) return kLoadTooLarge;
    // Rounds up, so that one byte more than a full block takes two blocks.
    const int32_t count = static_cast<int32_t>((bytes + kLargeImageBlockBytes - 1) / kLargeImageBlockBytes);

    uint8_t* blocks[kLargeImageMaxBlocks] = {};
    for (int32_t b = 0; b < count; ++b) {
        blocks[b] = static_cast<uint8_t*>(std::malloc(kLargeImageBlockBytes));
        if (!blocks[b]) {
            free_blocks(blocks, b);
            return kLoadNoMemory;
        }
    }
    std::FILE* file = dos_fopen(name, "rb");
    if (!file) {
        free_blocks(blocks, count);
        return kLoadCannotOpen;
    }
    int64_t left = bytes;
    for (int32_t b = 0; b < count; ++b) {
        // Blocks are allocated at full size, but the last one is filled only as far as the picture
        // goes.
        const size_t want = static_cast<size_t>(left < kLargeImageBlockBytes ? left : kLargeImageBlockBytes);
        if (std::fread(blocks[b], 1, want, file) != want) {
            std::fclose(file);
            free_blocks(blocks, count);
            return kLoadShortRead;
        }
        left -= static_cast<int64_t>(want);
    }
    std::fclose(file);
    // Entries past count are copied too, as nulls, so no stale pointer stays in out for
    // free_large_image to release.
    for (int32_t b = 0; b < kLargeImageMaxBlocks; ++b) out.blocks[b] = blocks[b];
    out.width = width;
    out.height = height;
    return kLoadOk;
}

void free_large_image(LargeImage& image) {
    free_blocks(image.blocks, kLargeImageMaxBlocks);
    for (uint8_t*& block : image.blocks) block = nullptr;
    image.width = 0;
    image.height = 0;
}

void blit_large_image(const LargeImage& image, int32_t x, int32_t y) { blit_large(image, x, y, -1); }

void blit_large_image_keyed(const LargeImage& image, int32_t x, int32_t y, int32_t key) {
    blit_large(image, x, y, key);
}
