// One-bit bitmap fonts and text on frame_buffer, drawn in one colour over
// whatever is there. The three built fonts follow code page 437, the credits
// table ISO 8859-1. Also fonts whose glyphs are cells of a picture file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/draw.h"

// Cell sizes.
constexpr uint8_t kFont8x8 = 0;
constexpr uint8_t kFont8x16 = 1;
constexpr uint8_t kFont16x16 = 2;

constexpr uint32_t kFontCapacity = 256;

// Up to 256 glyphs of one cell size, indexed by character code. A glyph is
// one byte per row (bit 7 leftmost) for the 8-pixel-wide kinds, two bytes per
// row (left half first) for 16 x 16; rows top to bottom.
struct Font {
    uint8_t kind = kFont8x8;
    uint32_t glyph_count = 0;
    uint32_t capacity = 0;
    uint32_t glyph_size = 0;          // bytes per glyph: 8, 16 or 32
    int32_t glyph_index[256] = {};    // slot of each code, -1 = no glyph
    uint8_t* glyph_data = nullptr;    // capacity x glyph_size bytes
};

struct TextStyle {
    uint32_t uses_font = 0;   // 0: the BIOS 8 x 8 set in ROM
    Font* font = nullptr;     // valid while uses_font is set and the font exists
    uint32_t advance = 8;     // pixels from one character to the next
};

extern Font* font_small;   // 8 x 8
extern Font* font_tall;    // 8 x 16
extern Font* font_large;   // 16 x 16

extern TextStyle text_rom;
extern TextStyle text_small;
extern TextStyle text_tall;
extern TextStyle text_large;

// Physical address of the BIOS 8 x 8 set (F000:FA6E), codes 0..127.
constexpr uint32_t kRomFontAddress = 0xFFA6E;

// An empty font of that kind with its glyph storage zeroed. Storage that
// cannot be obtained ends the show at once (end_show_now, exit code 1).
void init_font(Font& font, uint8_t kind);
void define_glyph_8(Font& font, uint8_t code, const uint8_t rows[8]);
void define_glyph_16(Font& font, uint8_t code, const uint8_t rows[16]);
// Bits 15..8 of each row word go to the row's first byte, 7..0 to the second.
void define_glyph_wide(Font& font, uint8_t code, const uint16_t rows[16]);

// Each creates its font, defines all 256 glyphs, stores it in its pointer and
// attaches it to its style. Building again replaces the pointer without
// releasing the old font: build once, free once.
void build_font_small();
void build_font_tall();
void build_font_large();

// Defines the 256 credits glyphs into a caller's 16 x 16 font.
void define_credits_glyphs(Font& font);

// Takes the address of font_small, font_tall or font_large: detaches the font
// from its style, releases it and sets the pointer to none. None: no effect.
void free_font(Font** font);

// The glyph_size bytes of code's glyph in the font, or null when it has none.
const uint8_t* glyph_rows(const Font& font, uint8_t code);

void draw_char(int32_t x, int32_t y, uint8_t code, int32_t colour, const TextStyle& style);
// Every byte up to the terminating zero is drawn as a glyph; no line breaks.
void draw_text(int32_t x, int32_t y, const char* text, int32_t colour, const TextStyle& style);
// Centred on the 320-pixel width, starting no further left than x = 0.
void draw_text_centered(int32_t y, const char* text, int32_t colour, const TextStyle& style);

// Where font storage comes from; it is released with std::free. A null
// allocator restores std::malloc. Lets a test make the allocation fail.
using FontAllocator = void* (*)(std::size_t bytes);
void set_font_allocator(FontAllocator allocator);

// ---- fonts made of picture cells (not used by the show) ---------------------

// Glyphs are cells of a headerless width x height picture: code c in
// first_code..last_code is cell c - first_code, at column k mod cells_per_row
// and row k / cells_per_row. key is the colour left out (< 0: opaque). Each
// character advances by cell_width.
struct PictureFont {
    Image picture;
    int32_t cell_width = 0;
    int32_t cell_height = 0;
    int32_t cells_per_row = 0;
    int32_t first_code = 0;
    int32_t last_code = -1;
    int32_t key = -1;
};

// Results of load_picture_font: those of load_image (kLoadOk, kLoadNoMemory,
// kLoadCannotOpen, kLoadShortRead), and this one for cells that are not
// positive in size or number or a code range that is empty or beyond 0..255.
constexpr int kLoadBadLayout = 5;

// On failure `font` is not changed.
int load_picture_font(PictureFont& font, const char* name, int32_t width, int32_t height,
                      int32_t cell_width, int32_t cell_height, int32_t cells_per_row,
                      int32_t first_code, int32_t last_code, int32_t key);
void free_picture_font(PictureFont& font);
// Codes outside the font's range draw nothing; cells lying partly outside
// the picture show only their part inside it.
void draw_picture_char(const PictureFont& font, int32_t x, int32_t y, uint8_t code);
void draw_picture_text(const PictureFont& font, int32_t x, int32_t y, const char* text);
void draw_picture_text_centered(const PictureFont& font, int32_t y, const char* text);
