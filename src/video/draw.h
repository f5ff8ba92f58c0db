// Drawing primitives on frame_buffer: clearing, pixels, clipped lines,
// filled polygons and discs, and copies of small 8-bit pictures.
//
// Coordinates are signed 32-bit, x 0..319 to the right, y 0..199 downwards.
// A colour is a palette index; only its low 8 bits are used. Everything is
// clipped to the screen; nothing here touches the palette or the display.
#pragma once

#include <cstdint>

// A picture of width x height palette indices, row-major, width bytes per
// row. The owner allocates pixels (malloc) and releases them with free_image.
struct Image {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// A polygon vertex.
struct ScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// The polygon fill keeps one static list of crossings, one per vertex at most.
constexpr int32_t kMaxPolygonPoints = 320;

void clear_frame(int32_t colour);
void put_pixel(int32_t x, int32_t y, int32_t colour);
// 0 outside the screen.
uint8_t get_pixel(int32_t x, int32_t y);

// Clip code of a point: 1 left of the screen, 2 right, 4 below, 8 above.
uint32_t outcode(int32_t x, int32_t y);
// Both endpoints drawn; clipped to the screen before stepping.
void draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);
// Even-odd scan-line fill with half-open spans; fewer than 3 or more than
// kMaxPolygonPoints points draw nothing.
void fill_polygon(const ScreenPoint* points, int32_t count, int32_t colour);
void fill_disc(int32_t cx, int32_t cy, int32_t r, int32_t colour);

void blit_image(const Image& image, int32_t x, int32_t y);
// key < 0 copies every byte; otherwise bytes equal to key's low 8 bits are
// left out and the screen shows through.
void blit_image_keyed(const Image& image, int32_t x, int32_t y, int32_t key);
void free_image(Image& image);

// ---- primitives the show does not call --------------------------------------

// Outline (x0, y0) -> (x1, y0) -> (x1, y1) -> (x0, y1) -> (x0, y0).
void draw_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);
// Corners in any order, both inclusive.
void fill_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);
// Closed outline through count >= 2 points.
void draw_polyline(const ScreenPoint* points, int32_t count, int32_t colour);
void draw_circle(int32_t cx, int32_t cy, int32_t r, int32_t colour);

// Copies the part (src_x, src_y, width, height) of an image so that its
// top-left lands on (x, y). Parts outside the image or the screen are left out.
void blit_image_part(const Image& image, int32_t src_x, int32_t src_y, int32_t width,
                     int32_t height, int32_t x, int32_t y);
void blit_image_part_keyed(const Image& image, int32_t src_x, int32_t src_y, int32_t width,
                           int32_t height, int32_t x, int32_t y, int32_t key);
// Tile k of a sheet of tile_width x tile_height cells, tiles_per_row to a row:
// column k mod tiles_per_row, row k / tiles_per_row. key < 0 is opaque.
void blit_tile(const Image& sheet, int32_t tile_width, int32_t tile_height,
               int32_t tiles_per_row, int32_t k, int32_t x, int32_t y, int32_t key);

// Result codes of the picture loaders.
constexpr int kLoadOk = 0;
constexpr int kLoadNoMemory = 1;
constexpr int kLoadCannotOpen = 2;
constexpr int kLoadShortRead = 3;
constexpr int kLoadTooLarge = 4;

// Reads a headerless width x height file into a new image (pixels allocated
// here). On failure `out` is not changed. Non-positive sizes give
// kLoadNoMemory: there is nothing that could be allocated for them.
int load_image(Image& out, const char* name, int32_t width, int32_t height);

// Loads a palette file (sent with set_palette) and then rows of 320 bytes
// from a headerless file into frame_buffer, the first one at first_row.
// Rows that fall outside the screen are read and dropped. A palette file that
// cannot be opened or is short gives kLoadCannotOpen or kLoadShortRead.
int load_raw_picture(const char* palette_name, const char* picture_name, int32_t first_row,
                     int32_t rows);
// The full-screen form: 200 rows from row 0.
int load_raw_screen(const char* palette_name, const char* picture_name);

// A picture of up to 256 KB held in up to eight 32 KB blocks; rows may
// straddle two blocks.
constexpr int32_t kLargeImageBlockBytes = 32768;
constexpr int32_t kLargeImageMaxBlocks = 8;
constexpr int32_t kLargeImageMaxBytes = kLargeImageBlockBytes * kLargeImageMaxBlocks;

struct LargeImage {
    uint8_t* blocks[kLargeImageMaxBlocks] = {};
    int32_t width = 0;
    int32_t height = 0;
};

// kLoadTooLarge when width x height exceeds 256 KB or a size is not
// positive; then kLoadNoMemory, kLoadCannotOpen, kLoadShortRead. On failure
// `out` is not changed.
int load_large_image(LargeImage& out, const char* name, int32_t width, int32_t height);
void free_large_image(LargeImage& image);
void blit_large_image(const LargeImage& image, int32_t x, int32_t y);
void blit_large_image_keyed(const LargeImage& image, int32_t x, int32_t y, int32_t key);
