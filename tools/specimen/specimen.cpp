// Draws specimen sheets of the show's fonts as 8-bit BMP pictures:
//   fonts.bmp  the 256 glyphs of the small, tall, large and credits faces,
//              each in a grid labelled with the codes in hexadecimal;
//   amour.bmp  AMOUR drawn with the letter machinery at several sizes and
//              angles, filled and in outline, and the show's texts.
// Usage: specimen [output directory]   (default: the current directory)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scenes/toolkit.h"
#include "video/draw.h"
#include "video/font.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

namespace {

// Components run from 0 to 255, unlike those of the screen palette, which stop at 63 and are
// widened before they are stored here.
struct Rgb {
    uint8_t r, g, b;
};

// An 8-bit picture of any size with its own 256-colour palette.
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    Rgb palette[256] = {};

    Canvas(int w, int h, uint8_t background) : width(w), height(h), pixels(size_t(w) * h, background) {}
    // Clips to the picture, so callers may draw partly or wholly outside it; fill relies on this
    // for each of its pixels.
    void put(int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[size_t(y) * width + x] = c;
    }
    void fill(int x, int y, int w, int h, uint8_t c) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) put(x + i, y + j, c);
    }
};

void put_le16(std::FILE* f, uint32_t v) {
    std::fputc(int(v & 0xFF), f);
    std::fputc(int((v >> 8) & 0xFF), f);
}
void put_le32(std::FILE* f, uint32_t v) {
    put_le16(f, v & 0xFFFF);
    put_le16(f, v >> 16);
}

bool write_bmp(const Canvas& canvas, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives a stride of 8, a width
    // of 8 stays 8.
    const uint32_t stride = (uint32_t(canvas.width) + 3u) & ~3u;
    // File header, info header and 256 palette entries of four bytes: the pixels start at byte
    // 1078. All 256 entries are written whether used or not, which keeps this offset fixed.
    const uint32_t data_offset = 14 + 40 + 256 * 4;
    const uint32_t data_size = stride * uint32_t(canvas.height);
    std::fputs("BM", f);
    put_le32(f, data_offset + data_size);
    put_le32(f, 0);
    put_le32(f, data_offset);
    put_le32(f, 40);
    put_le32(f, uint32_t(canvas.width));
    // A positive height tells readers that the rows are stored from the bottom up, which the loop
    // at the end must match.
    put_le32(f, uint32_t(canvas.height));
    put_le16(f, 1);
    put_le16(f, 8);
    put_le32(f, 0);  // no compression
    put_le32(f, data_size);
    put_le32(f, 2835);
    put_le32(f, 2835);
    put_le32(f, 256);
    put_le32(f, 0);
    // Palette entries are stored blue first, with a fourth byte of zero.
    for (const Rgb& c : canvas.palette) {
        std::fputc(c.b, f);
        std::fputc(c.g, f);
        std::fputc(c.r, f);
        std::fputc(0, f);
    }
    // Zeroed once; each row overwrites only the first `width` bytes, so the padding stays zero.
    std::vector<uint8_t> row(stride, 0);
    for (int y = canvas.height - 1; y >= 0; --y) {  // bottom-up
        std::memcpy(row.data(), &canvas.pixels[size_t(y) * canvas.width], size_t(canvas.width));
        std::fwrite(row.data(), 1, stride, f);
    }
    return std::fclose(f) == 0;
}

// Palette indices of the sheets.
constexpr uint8_t kBackground = 0;
constexpr uint8_t kCellColour = 1;
constexpr uint8_t kInk = 2;
constexpr uint8_t kLabel = 3;
constexpr uint8_t kTitle = 4;

void set_sheet_colours(Canvas& c) {
    c.palette[kBackground] = {40, 40, 48};
    c.palette[kCellColour] = {12, 12, 16};
    c.palette[kInk] = {250, 246, 236};
    c.palette[kLabel] = {150, 160, 190};
    c.palette[kTitle] = {255, 200, 120};
}

// One glyph of a font, `scale` canvas pixels per font pixel.
void draw_glyph(Canvas& canvas, const Font& font, uint8_t code, int x, int y, int scale, uint8_t colour) {
    // A negative slot means the font has no glyph for this code; nothing is drawn and the cell
    // behind stays visible.
    const int32_t slot = font.glyph_index[code];
    if (slot < 0) return;
    const uint8_t* g = font.glyph_data + size_t(slot) * font.glyph_size;
    const int rows = font.kind == kFont8x8 ? 8 : 16;
    const int wide = font.kind == kFont16x16;
    for (int r = 0; r < rows; ++r) {
        // Both widths are aligned to the top of a 16-bit word so that one mask serves them: the
        // 8-pixel row 0x81 becomes 0x8100 and lights k = 0 and k = 7.
        const uint32_t bits = wide ? (uint32_t(g[2 * r]) << 8) | g[2 * r + 1] : uint32_t(g[r]) << 8;
        for (int k = 0; k < (wide ? 16 : 8); ++k)
            if (bits & (0x8000u >> k)) canvas.fill(x + k * scale, y + r * scale, scale, scale, colour);
    }
}

// Advances by a fixed 8 font pixels per character, so it suits only faces 8 pixels wide; at scale
// 2 the letters start 16 pixels apart.
void draw_label(Canvas& canvas, const Font& small, const std::string& text, int x, int y, int scale,
                uint8_t colour) {
    for (size_t i = 0; i < text.size(); ++i)
        draw_glyph(canvas, small, uint8_t(text[i]), x + int(i) * 8 * scale, y, scale, colour);
}

// Holds bare pointers and owns neither; the font must outlive the drawing.
struct Face {
    const char* title;
    const Font* font;
};

// Grid of 16 x 16 cells, codes running along the rows; returns the height used.
int draw_face(Canvas& canvas, const Font& small, const Face& face, int top) {
    constexpr int kScale = 2, kGap = 4, kMargin = 40;
    const int cell_w = (face.font->kind == kFont16x16 ? 16 : 8) * kScale;
    const int cell_h = (face.font->kind == kFont8x8 ? 8 : 16) * kScale;
    draw_label(canvas, small, face.title, kMargin, top, 2, kTitle);
    const int grid_top = top + 24 + 12;
    static const char* hex = "0123456789ABCDEF";
    // The underscore stands for the other digit: row "A_" and column "_5" meet at code A5. A label
    // is two characters, 16 pixels wide, hence the 8 subtracted to centre it.
    for (int col = 0; col < 16; ++col)
        draw_label(canvas, small, std::string("_") + hex[col], kMargin + col * (cell_w + kGap) + cell_w / 2 - 8,
                   grid_top - 12, 1, kLabel);
    for (int row = 0; row < 16; ++row) {
        const int y = grid_top + row * (cell_h + kGap);
        draw_label(canvas, small, std::string(1, hex[row]) + "_", 8, y + cell_h / 2 - 4, 1, kLabel);
        for (int col = 0; col < 16; ++col) {
            const int x = kMargin + col * (cell_w + kGap);
            canvas.fill(x, y, cell_w, cell_h, kCellColour);
            draw_glyph(canvas, *face.font, uint8_t(row * 16 + col), x, y, kScale, kInk);
        }
    }
    // An 8-row face takes 36 + 16 * 20 + 20 = 376 pixels, a 16-row face 36 + 16 * 36 + 20 = 632.
    // The caller adds this to find the top of the next face.
    return grid_top - top + 16 * (cell_h + kGap) + 20;
}

bool write_font_sheet(const std::string& dir) {
    build_font_small();
    build_font_tall();
    build_font_large();
    Font credits;
    init_font(credits, kFont16x16);
    define_credits_glyphs(credits);

    // The array takes the font pointers as they are now, so the fonts must be built before this
    // point.
    const Face faces[] = {
        {"8 x 8 - code page 437", font_small},
        {"8 x 16 - code page 437", font_tall},
        {"16 x 16 heavy - code page 437", font_large},
        {"16 x 16 credits - ISO 8859-1", &credits},
    };
    // The width is the left margin, sixteen of the widest cells with their gaps (32 + 4) and a
    // right margin. The height is an upper bound: one 8-row and three 16-row faces end at 16 + 376
    // + 3 * 632 = 2288. A further face needs a larger one, or put would clip it.
    Canvas canvas(40 + 16 * 36 + 16, 2300, kBackground);
    set_sheet_colours(canvas);
    int y = 16;
    for (const Face& face : faces) y += draw_face(canvas, *font_small, face, y);
    canvas.height = y;
    // Rows are stored one after another at an unchanged width, so shortening the vector drops only
    // the unused rows at the bottom.
    canvas.pixels.resize(size_t(canvas.width) * canvas.height);
    const bool ok = write_bmp(canvas, dir + "/fonts.bmp");

    // The credits font is a local object, so only its glyph data is freed; the shared fonts go
    // through free_font, and the letter sheet builds again those it needs.
    std::free(credits.glyph_data);
    free_font(&font_small);
    free_font(&font_tall);
    free_font(&font_large);
    return ok;
}

// ---- AMOUR with the letter machinery --------------------------------------------

// Screen palette of the letter panels: 1..63 a warm ramp for the letters,
// 64..223 a hue wheel for the credits line, 224 white.
void build_panel_palette(Palette& p) {
    p.fill(0);
    palette_gradient(p, 1, 63, 12, 2, 8, 63, 58, 44);
    for (int k = 0; k < 160; ++k) {
        // Six sectors of 64 steps: `s` picks the sector and `b` the position in it. For k = 40, v
        // = 96, s = 1 and b = 32, giving {31, 63, 0}. The last k, 159, gives v = 381, so s never
        // passes 5.
        const int v = 384 * k / 160, s = v / 64, b = v % 64;
        // In each sector one component moves while the others rest at 0 or 63, and neighbouring
        // sectors meet at the same colour, so the wheel has no jumps.
        const int rgb[6][3] = {{63, b, 0}, {63 - b, 63, 0}, {0, 63, b}, {0, 63 - b, 63}, {b, 0, 63}, {63, 0, 63 - b}};
        p[(64 + k) * 3 + 0] = uint8_t(rgb[s][0]);
        p[(64 + k) * 3 + 1] = uint8_t(rgb[s][1]);
        p[(64 + k) * 3 + 2] = uint8_t(rgb[s][2]);
    }
    p[224 * 3 + 0] = p[224 * 3 + 1] = p[224 * 3 + 2] = 63;
}

void draw_word(const LetterMaskSet& set, float cx, float cy, float size, float angle, int outline) {
    // Letters sit half a mask apart: the glyph fills the middle half of its mask.
    const float spacing = size * 0.5f;
    for (int l = 0; l < set.letter_count; ++l) {
        // Offsets are symmetrical about the centre: five letters at size 96 lie at -96, -48, 0, 48
        // and 96. They are laid along the angle, so the whole word tilts with its letters.
        const float offset = (float(l) - float(set.letter_count - 1) / 2.0f) * spacing;
        draw_letter(set, l, cx + offset * std::cos(angle), cy + offset * std::sin(angle), size, size, angle, 1, 60,
                    outline);
    }
}

void panel_sizes(const LetterMaskSet& set) {
    draw_word(set, 160, 22, 32, 0, 0);
    draw_word(set, 160, 62, 48, 0, 0);
    draw_word(set, 160, 140, 96, 0, 0);
}

// A tilted word with single letters around it, picked by their index in AMOUR: A at a quarter
// turn, M leaning back, R at a half turn, and O with unequal sizes to show stretching.
void panel_angles(const LetterMaskSet& set) {
    draw_word(set, 160, 100, 64, -0.35f, 0);
    draw_letter(set, 0, 30, 40, 60, 60, 1.5707964f, 1, 60, 0);
    draw_letter(set, 1, 290, 40, 60, 60, -0.6f, 1, 60, 0);
    draw_letter(set, 4, 30, 165, 60, 60, 3.1415927f, 1, 60, 0);
    draw_letter(set, 2, 290, 165, 60, 45, 0.8f, 1, 60, 0);
}

void panel_outlines(const LetterMaskSet& set) {
    draw_word(set, 160, 50, 64, 0, 1);
    draw_word(set, 160, 140, 100, 0.12f, 1);
}

// The strings hold raw bytes in the encoding of the face that draws them: e acute is \x82 in code
// page 437 for the tall face, but \xE9 in ISO 8859-1 for the credits face.
void panel_texts(const Font& credits) {
    const TextStyle credits_style{1, const_cast<Font*>(&credits), 16};
    draw_text_centered(20, "AMOUREUX  AMOUREUSE", 63, text_tall);
    draw_text_centered(60, "Dans l'expression \xAE" " faire l'amour \xAF", 63, text_tall);
    draw_text_centered(80, "on d\x82signe l'acte", 63, text_tall);
    draw_text_centered(100, "et le sentiment.", 63, text_tall);
    // The literal is split after \x87 because a hexadecimal escape takes in every hex digit that
    // follows, and the "a" would become part of it.
    draw_text_centered(118, "\x90t\x82, \x85 la f\x88te : \x87" "a, \x93, \x96, \x97, \x8B, \x8C", 40, text_tall);
    const char* name = "AUTEUR INCONNU";
    // The remainder keeps the colour within 64..223, the hue wheel. Fourteen letters of 16 pixels
    // are 224 wide, so starting at 48 centres them on 320.
    for (int i = 0; name[i]; ++i) draw_char(48 + 16 * i, 136, uint8_t(name[i]), 64 + (i * 11) % 160, credits_style);
    draw_text_centered(158, "\xC9t\xE9 \xE0 No\xEBl \xAB oui \xBB", 200, credits_style);
    draw_text_centered(176, "\xC0 \xC8 \xCA \xD4 \xC7 \xE8 \xEA \xF4 \xFB \xF9", 120, credits_style);
    draw_text_centered(194, "14/03/2003 - 09:41", 224, text_small);
}

bool write_letter_sheet(const std::string& dir) {
    LetterMaskSet amour;
    amour.word = "AMOUR";
    amour.letter_count = 5;
    build_letter_masks(amour);

    Palette palette;
    build_panel_palette(palette);
    // Two by two screens of 320 x 200 with 8 pixels around and between them: 664 x 424.
    Canvas canvas(2 * 320 + 3 * 8, 2 * 200 + 3 * 8, 0);
    canvas.palette[0] = {40, 40, 48};
    for (int i = 1; i < 256; ++i) {
        // Stretches 0..63 to 0..255: 63 gives 255 and 31 gives 125. The product is computed as
        // int, so it does not overflow the byte.
        const auto widen = [](uint8_t v) { return uint8_t(v * 255 / 63); };
        canvas.palette[i] = {widen(palette[i * 3]), widen(palette[i * 3 + 1]), widen(palette[i * 3 + 2])};
    }
    // Index 0 of the canvas is the grey between the panels, so the black background of the panels
    // moves to 255. This must follow the loop, which also sets entry 255.
    canvas.palette[255] = {0, 0, 0};

    build_font_small();
    build_font_tall();
    Font credits;
    init_font(credits, kFont16x16);
    define_credits_glyphs(credits);

    for (int panel = 0; panel < 4; ++panel) {
        // The panels share one frame buffer; each is cleared, drawn and copied to the canvas
        // before the next begins.
        clear_frame(0);
        switch (panel) {
            case 0: panel_sizes(amour); break;
            case 1: panel_angles(amour); break;
            case 2: panel_outlines(amour); break;
            default: panel_texts(credits); break;
        }
        const int ox = 8 + (panel % 2) * (320 + 8), oy = 8 + (panel / 2) * (200 + 8);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                const uint8_t c = frame_buffer[y * 320 + x];
                canvas.put(ox + x, oy + y, c ? c : 255);
            }
    }
    // The canvas holds its own copy of the pixels, so the fonts can go before the file is written.
    std::free(credits.glyph_data);
    free_font(&font_small);
    free_font(&font_tall);
    return write_bmp(canvas, dir + "/amour.bmp");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    if (!alloc_frame_buffer()) {
        std::fprintf(stderr, "specimen: no memory for the frame buffer\n");
        return 1;
    }
    // Two separate calls, so that the second sheet is still attempted when the first fails. The
    // frame buffer is allocated beforehand because the letter panels are read back from it.
    const bool fonts_ok = write_font_sheet(dir);
    const bool letters_ok = write_letter_sheet(dir);
    free_frame_buffer();
    if (!fonts_ok || !letters_ok) {
        std::fprintf(stderr, "specimen: cannot write the pictures into %s\n", dir.c_str());
        return 1;
    }
    std::printf("specimen: wrote %s/fonts.bmp and %s/amour.bmp\n", dir.c_str(), dir.c_str());
    return 0;
}
