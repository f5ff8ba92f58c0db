// Bitmap fonts: building them from the glyph tables, defining glyphs, and
// drawing characters and texts pixel by pixel with put_pixel.
#include "video/font.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "clock/show_end.h"
#include "pc/pc.h"
#include "video/font_testing.h"
#include "video/glyph_tables.h"

// Turns tables of one-bit rows into fonts and draws text from them by setting a pixel for each set
// bit, leaving the background elsewhere. A build function allocates a font, copies in its glyphs
// and attaches it to a text style; drawing then goes from text to character to glyph rows, with
// the style choosing the font and the spacing. The global font pointers and the styles refer to
// the same objects, so building and freeing must keep both in step. Picture fonts are separate:
// they draw cells of a loaded image through blit_tile.
Font* font_small = nullptr;
Font* font_tall = nullptr;
Font* font_large = nullptr;

// Usable without any build call, since it reads the ROM set. The three styles below draw nothing
// until their font is built.
TextStyle text_rom{0, nullptr, 8};
TextStyle text_small{1, nullptr, 8};
TextStyle text_tall{1, nullptr, 8};
TextStyle text_large{1, nullptr, 16};

namespace {

struct FontState {
    FontAllocator allocator = nullptr;
};

FontState font_state;

constexpr uint8_t kRomUnknownCode = 63;  // '?' stands for codes the ROM set lacks

// Serves both the Font object and its glyph storage, so building a font makes two requests.
void* font_alloc(std::size_t bytes) {
    return font_state.allocator ? font_state.allocator(bytes) : std::malloc(bytes);
}

// Without its fonts the show cannot go on: it ends through its teardown with
// exit code 1.
[[noreturn]] void font_storage_failed() { end_show_now(1); }

// Rows times bytes per row: 8 x 1, 16 x 1 and 16 x 2. draw_char must read no more than this for
// the same kind.
uint32_t glyph_size_of(uint8_t kind) {
    switch (kind) {
        case kFont8x8: return 8;
        case kFont8x16: return 16;
        default: return 32;
    }
}

// Claims the slot of a code (a new one if it has none) and returns where its
// glyph goes, or null when the font is full.
uint8_t* glyph_slot(Font& font, uint8_t code) {
    // This test must come first: a default Font has every glyph_index at 0, which would otherwise
    // pass for a valid slot.
    if (!font.glyph_data) return nullptr;
    // Slots are handed out in order of first definition, not by code: defining B and then A gives
    // them slots 0 and 1. Defining a code again reuses its slot and overwrites the glyph.
    if (font.glyph_index[code] < 0) {
        if (font.glyph_count >= font.capacity) return nullptr;
        font.glyph_index[code] = static_cast<int32_t>(font.glyph_count);
        font.glyph_count += 1;
    }
    return font.glyph_data + static_cast<std::size_t>(font.glyph_index[code]) * font.glyph_size;
}

// Copies at most one glyph's worth, so that rows meant for a larger cell
// cannot run past the end of a smaller font's storage.
void store_glyph(Font& font, uint8_t code, const uint8_t* bytes, uint32_t count) {
    uint8_t* slot = glyph_slot(font, code);
    if (!slot) return;
    // Fewer bytes than a full glyph leave the rest of the slot as it was, which is blank on a
    // first definition because init_font zeroes the storage.
    std::memcpy(slot, bytes, count < font.glyph_size ? count : font.glyph_size);
}

Font* new_font(uint8_t kind) {
    Font* font = static_cast<Font*>(font_alloc(sizeof(Font)));
    if (!font) font_storage_failed();
    *font = Font{};
    init_font(*font, kind);
    return font;
}

void draw_glyph_rows(int32_t x, int32_t y, const uint8_t* rows, int32_t row_count,
                     int32_t colour) {
    for (int32_t r = 0; r < row_count; ++r) {
        const uint8_t bits = rows[r];
        for (int32_t k = 0; k < 8; ++k) {
            // Bit 7 is the leftmost column, so a row of 0x81 sets columns 0 and 7. put_pixel drops
            // whatever falls off screen.
            if (bits & (0x80u >> k)) put_pixel(x + k, y + r, colour);
        }
    }
}

void draw_wide_glyph(int32_t x, int32_t y, const uint8_t* rows, int32_t colour) {
    for (int32_t r = 0; r < 16; ++r) {
        // Joins the two bytes with the left half on top: 0x80 and 0x01 become 0x8001, which sets
        // columns 0 and 15.
        const uint32_t bits = (static_cast<uint32_t>(rows[2 * r]) << 8) | rows[2 * r + 1];
        for (int32_t k = 0; k < 16; ++k) {
            if (bits & (0x8000u >> k)) put_pixel(x + k, y + r, colour);
        }
    }
}

// Clears only styles that point to this very font; one that has since been given another font
// keeps it.
void detach_from_styles(const Font* font) {
    for (TextStyle* style : {&text_small, &text_tall, &text_large}) {
        if (style->font == font) style->font = nullptr;
    }
}

int32_t text_length(const char* text) {
    return static_cast<int32_t>(std::strlen(text));
}

int32_t centred_x(int32_t length, int32_t advance) {
    // Ten characters at advance 8 start at (320 - 80) / 2 = 120. Forty-five would start at -20, so
    // they begin at 0 and run off the right side.
    const int32_t x = (320 - length * advance) / 2;
    return x < 0 ? 0 : x;
}

}  // namespace

void set_font_allocator(FontAllocator allocator) { font_state.allocator = allocator; }

void init_font(Font& font, uint8_t kind) {
    font.kind = kind;
    font.glyph_count = 0;
    font.capacity = kFontCapacity;
    font.glyph_size = glyph_size_of(kind);
    const std::size_t bytes = static_cast<std::size_t>(font.capacity) * font.glyph_size;
    // Replaces whatever pointer the font held without releasing it, so a font that already owns
    // storage must give it up first.
    font.glyph_data = static_cast<uint8_t*>(font_alloc(bytes));
    if (!font.glyph_data) font_storage_failed();
    // Slot 0 is a real slot, so unused codes need -1 to be told apart.
    for (int32_t& slot : font.glyph_index) slot = -1;
    std::memset(font.glyph_data, 0, bytes);
}

void define_glyph_8(Font& font, uint8_t code, const uint8_t rows[8]) {
    store_glyph(font, code, rows, 8);
}

void define_glyph_16(Font& font, uint8_t code, const uint8_t rows[16]) {
    store_glyph(font, code, rows, 16);
}

void define_glyph_wide(Font& font, uint8_t code, const uint16_t rows[16]) {
    uint8_t bytes[32];
    for (int r = 0; r < 16; ++r) {
        // Splitting by shifts fixes the byte order that draw_wide_glyph expects, whatever the
        // machine's own order is.
        bytes[2 * r] = static_cast<uint8_t>(rows[r] >> 8);
        bytes[2 * r + 1] = static_cast<uint8_t>(rows[r]);
    }
    store_glyph(font, code, bytes, 32);
}

void build_font_small() {
    Font* font = new_font(kFont8x8);
    for (int code = 0; code < 256; ++code) {
        // Eight bytes per glyph: code 65 starts at byte 520 of the table. Codes go in ascending
        // order, so here each slot equals its code.
        define_glyph_8(*font, static_cast<uint8_t>(code), &glyphs_8x8[code * 8]);
    }
    font_small = font;
    text_small.font = font;
}

void build_font_tall() {
    Font* font = new_font(kFont8x16);
    for (int code = 0; code < 256; ++code) {
        define_glyph_16(*font, static_cast<uint8_t>(code), &glyphs_8x16[code * 16]);
    }
    font_tall = font;
    text_tall.font = font;
}

void build_font_large() {
    Font* font = new_font(kFont16x16);
    for (int code = 0; code < 256; ++code) {
        // This table holds one 16-bit word per row, so the index counts words: code 65 starts at
        // word 1040.
        define_glyph_wide(*font, static_cast<uint8_t>(code), &glyphs_16x16[code * 16]);
    }
    font_large = font;
    text_large.font = font;
}

// The font must have been through init_font. Glyphs it already has for these codes are overwritten
// in place.
void define_credits_glyphs(Font& font) {
    for (int code = 0; code < 256; ++code) {
        define_glyph_wide(font, static_cast<uint8_t>(code), &glyphs_credits[code * 16]);
    }
}

void free_font(Font** font) {
    if (!font || !*font) return;
    // Styles let go of the font before its memory is released, so that a later draw_char finds no
    // font and draws nothing instead of reading freed storage.
    detach_from_styles(*font);
    std::free((*font)->glyph_data);
    std::free(*font);
    *font = nullptr;
}

// The pointer leads into the font's own storage, so it is valid only until the font is freed.
const uint8_t* glyph_rows(const Font& font, uint8_t code) {
    if (!font.glyph_data) return nullptr;
    const int32_t slot = font.glyph_index[code];
    if (slot < 0) return nullptr;
    return font.glyph_data + static_cast<std::size_t>(slot) * font.glyph_size;
}

void draw_char(int32_t x, int32_t y, uint8_t code, int32_t colour, const TextStyle& style) {
    if (!style.uses_font) {
        // The ROM set ends at code 127, so code 200 is drawn as code 63, read 63 * 8 = 504 bytes
        // past the start.
        if (code >= 128) code = kRomUnknownCode;
        draw_glyph_rows(x, y, linear_pointer(kRomFontAddress + code * 8u), 8, colour);
        return;
    }
    const Font* font = style.font;
    const uint8_t* rows = font ? glyph_rows(*font, code) : nullptr;
    if (!rows) return;
    switch (font->kind) {
        case kFont16x16: draw_wide_glyph(x, y, rows, colour); break;
        case kFont8x16: draw_glyph_rows(x, y, rows, 16, colour); break;
        default: draw_glyph_rows(x, y, rows, 8, colour); break;
    }
}

void draw_text(int32_t x, int32_t y, const char* text, int32_t colour, const TextStyle& style) {
    const int32_t advance = static_cast<int32_t>(style.advance);
    for (const char* p = text; *p; ++p) {
        draw_char(x, y, static_cast<uint8_t>(*p), colour, style);
        // The position moves on even when a character has no glyph, which keeps the width equal to
        // the length times advance that centred_x assumes.
        x += advance;
    }
}

void draw_text_centered(int32_t y, const char* text, int32_t colour, const TextStyle& style) {
    draw_text(centred_x(text_length(text), static_cast<int32_t>(style.advance)), y, text, colour,
              style);
}

// ---- fonts made of picture cells ----------------------------------------------

int load_picture_font(PictureFont& font, const char* name, int32_t width, int32_t height,
                      int32_t cell_width, int32_t cell_height, int32_t cells_per_row,
                      int32_t first_code, int32_t last_code, int32_t key) {
    // The layout is checked before the file is opened, so a bad one costs no allocation and
    // cells_per_row is never 0 for a loaded font.
    if (cell_width <= 0 || cell_height <= 0 || cells_per_row <= 0 || first_code < 0 ||
        last_code > 255 || first_code > last_code) {
        return kLoadBadLayout;
    }
    // Loading into a local picture leaves the caller's font untouched on failure. On success the
    // font takes over the pixels; a picture it held before is not released, so free that first.
    Image picture;
    const int result = load_image(picture, name, width, height);
    if (result != kLoadOk) return result;
    font.picture = picture;
    font.cell_width = cell_width;
    font.cell_height = cell_height;
    font.cells_per_row = cells_per_row;
    font.first_code = first_code;
    font.last_code = last_code;
    font.key = key;
    return kLoadOk;
}

void free_picture_font(PictureFont& font) { free_image(font.picture); }

void draw_picture_char(const PictureFont& font, int32_t x, int32_t y, uint8_t code) {
    // The default last_code of -1 makes the range of an unloaded font empty. With first_code 32
    // and 16 cells per row, code 65 is cell 33, at column 1 of row 2.
    if (!font.picture.pixels || code < font.first_code || code > font.last_code) return;
    blit_tile(font.picture, font.cell_width, font.cell_height, font.cells_per_row,
              code - font.first_code, x, y, font.key);
}

void draw_picture_text(const PictureFont& font, int32_t x, int32_t y, const char* text) {
    for (const char* p = text; *p; ++p) {
        draw_picture_char(font, x, y, static_cast<uint8_t>(*p));
        x += font.cell_width;
    }
}

void draw_picture_text_centered(const PictureFont& font, int32_t y, const char* text) {
    draw_picture_text(font, centred_x(text_length(text), font.cell_width), y, text);
}
