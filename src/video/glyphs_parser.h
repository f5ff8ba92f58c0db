// Turns a glyph sheet written as text into row bits at compile time.
//
// A sheet lists every code once, in any order:
//
//   == 41 A          a header: "==", the code in two hex digits, a free label
//   ...#....         then one line per glyph row, '#' a lit pixel, '.' a clear one,
//   ..###...         exactly as many characters as the cell is wide
//
// Blank lines between glyphs are allowed. A malformed sheet, a code given
// twice or a code missing stops the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

template <int Width, int Height>
struct GlyphSheet {
    static_assert(Width == 8 || Width == 16);
    uint16_t rows[256 * Height]{};  // row bits, leftmost pixel in the top bit
    bool defined[256]{};

    constexpr uint16_t row(int index) const { return rows[index]; }
};

// Not constexpr on purpose: reaching it while the compiler evaluates a sheet
// makes the build fail at the offending line.
void glyph_sheet_error(const char* what);

namespace glyph_sheet_detail {

constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

struct LineReader {
    std::string_view text;
    std::size_t pos = 0;

    constexpr bool done() const { return pos >= text.size(); }
    constexpr std::string_view next() {
        const std::size_t end = text.find('\n', pos);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        std::string_view line = text.substr(pos, stop - pos);
        pos = stop + 1;
        return line;
    }
};

}  // namespace glyph_sheet_detail

template <int Width, int Height>
constexpr GlyphSheet<Width, Height> parse_glyph_sheet(std::string_view text) {
    using namespace glyph_sheet_detail;
    GlyphSheet<Width, Height> sheet{};
    LineReader reader{text};
    while (!reader.done()) {
        const std::string_view header = reader.next();
        if (header.empty()) continue;
        if (header.size() < 5 || header.substr(0, 3) != "== ") glyph_sheet_error("expected a '== XX' header");
        const int high = hex_digit(header[3]);
        const int low = hex_digit(header[4]);
        if (high < 0 || low < 0) glyph_sheet_error("bad code in header");
        const int code = high * 16 + low;
        if (sheet.defined[code]) glyph_sheet_error("code defined twice");
        sheet.defined[code] = true;
        for (int r = 0; r < Height; ++r) {
            if (reader.done()) glyph_sheet_error("glyph cut short");
            const std::string_view line = reader.next();
            if (line.size() != static_cast<std::size_t>(Width)) glyph_sheet_error("row of the wrong width");
            uint16_t bits = 0;
            for (char c : line) {
                if (c != '#' && c != '.') glyph_sheet_error("row holds something else than '#' and '.'");
                bits = static_cast<uint16_t>((bits << 1) | (c == '#' ? 1 : 0));
            }
            sheet.rows[code * Height + r] = bits;
        }
    }
    for (bool d : sheet.defined) {
        if (!d) glyph_sheet_error("a code is missing");
    }
    return sheet;
}

// Spells out the rows of a parsed sheet as an initialiser list, so that the
// tables can be plain arrays filled at compile time.
#define GLYPH_ROWS_1(s, i) static_cast<GLYPH_ROW_TYPE>(s.row(i)),
#define GLYPH_ROWS_4(s, i) GLYPH_ROWS_1(s, i) GLYPH_ROWS_1(s, i + 1) GLYPH_ROWS_1(s, i + 2) GLYPH_ROWS_1(s, i + 3)
#define GLYPH_ROWS_16(s, i) GLYPH_ROWS_4(s, i) GLYPH_ROWS_4(s, i + 4) GLYPH_ROWS_4(s, i + 8) GLYPH_ROWS_4(s, i + 12)
#define GLYPH_ROWS_64(s, i) GLYPH_ROWS_16(s, i) GLYPH_ROWS_16(s, i + 16) GLYPH_ROWS_16(s, i + 32) GLYPH_ROWS_16(s, i + 48)
#define GLYPH_ROWS_256(s, i) GLYPH_ROWS_64(s, i) GLYPH_ROWS_64(s, i + 64) GLYPH_ROWS_64(s, i + 128) GLYPH_ROWS_64(s, i + 192)
#define GLYPH_ROWS_1024(s, i) \
    GLYPH_ROWS_256(s, i) GLYPH_ROWS_256(s, i + 256) GLYPH_ROWS_256(s, i + 512) GLYPH_ROWS_256(s, i + 768)
#define GLYPH_ROWS_2048(s) GLYPH_ROWS_1024(s, 0) GLYPH_ROWS_1024(s, 1024)
#define GLYPH_ROWS_4096(s) GLYPH_ROWS_1024(s, 0) GLYPH_ROWS_1024(s, 1024) GLYPH_ROWS_1024(s, 2048) GLYPH_ROWS_1024(s, 3072)
