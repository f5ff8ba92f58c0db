// The four glyph tables: their reference glyphs, which codes are blank, the
// proportions the faces keep, and accents that really differ from their base.
#include "video/glyph_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// One glyph of any table as rows of up to 16 bits, leftmost pixel in bit 15.
struct Table {
    const char* name;
    int rows;
    int width;
    uint16_t row(int code, int r) const {
        if (narrow) return static_cast<uint16_t>(narrow[code * rows + r] << 8);
        return wide[code * rows + r];
    }
    const uint8_t* narrow;
    const uint16_t* wide;
};

const Table kSmall{"small", 8, 8, glyphs_8x8, nullptr};
const Table kTall{"tall", 16, 8, glyphs_8x16, nullptr};
const Table kLarge{"large", 16, 16, nullptr, glyphs_16x16};
const Table kCredits{"credits", 16, 16, nullptr, glyphs_credits};

bool blank(const Table& t, int code) {
    for (int r = 0; r < t.rows; ++r)
        if (t.row(code, r)) return false;
    return true;
}

// First and last lit row of a glyph, or (-1, -1).
std::pair<int, int> lit_rows(const Table& t, int code) {
    int top = -1, bottom = -1;
    for (int r = 0; r < t.rows; ++r) {
        if (!t.row(code, r)) continue;
        if (top < 0) top = r;
        bottom = r;
    }
    return {top, bottom};
}

bool same_glyph(const Table& t, int a, int b) {
    for (int r = 0; r < t.rows; ++r)
        if (t.row(a, r) != t.row(b, r)) return false;
    return true;
}

TEST(GlyphTables, ReferenceGlyphsComeOutRowForRow) {
    struct Case {
        const Table* table;
        int code;
        std::vector<uint16_t> rows;  // as the table stores them
    };
    const Case cases[] = {
        {&kSmall, 'A', {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00}},
        {&kSmall, 0x82, {0x0C, 0x18, 0x7C, 0xC6, 0xFE, 0xC0, 0x7C, 0x00}},
        {&kTall, 'A', {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00}},
        {&kTall, 0x82, {0x00, 0x0C, 0x18, 0x30, 0x00, 0x7C, 0xC6, 0xFE, 0xC0, 0xC0, 0xC6, 0x7C, 0x00, 0x00, 0x00, 0x00}},
        {&kTall, 0xAE, {0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x6C, 0xD8, 0x6C, 0x36, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {&kLarge, 'A', {0x0000, 0x0000, 0x03C0, 0x07E0, 0x0FF0, 0x1E78, 0x3C3C, 0x3C3C, 0x3FFC, 0x3C3C, 0x3C3C, 0x3C3C,
                        0x3C3C, 0x0000, 0x0000, 0x0000}},
        {&kCredits, 'A', {0x0000, 0x0000, 0x0E00, 0x1F00, 0x1980, 0x19F0, 0x1FF0, 0x3CC0, 0x1860, 0x1860, 0x3870, 0x3870,
                          0x3060, 0x0000, 0x0000, 0x0000}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.rows.size(), static_cast<size_t>(c.table->rows));
        for (int r = 0; r < c.table->rows; ++r) {
            const uint16_t stored = c.table->narrow ? c.table->narrow[c.code * c.table->rows + r]
                                                    : c.table->wide[c.code * c.table->rows + r];
            EXPECT_EQ(stored, c.rows[r]) << c.table->name << " code " << c.code << " row " << r;
        }
    }
}

TEST(GlyphTables, BuiltFacesLeaveOnlyNulSpaceAndCode255Blank) {
    for (const Table* t : {&kSmall, &kTall, &kLarge}) {
        for (int code = 0; code < 256; ++code) {
            const bool expect_blank = code == 0 || code == 32 || code == 255;
            EXPECT_EQ(blank(*t, code), expect_blank) << t->name << " code " << code;
        }
    }
}

TEST(GlyphTables, CreditsShowTheHollowBoxWhereLatin1HasNoCharacter) {
    std::vector<uint16_t> box(16, 0);
    box[1] = box[11] = 0x03E0;  // columns 6..10
    for (int r = 2; r <= 10; ++r) box[r] = 0x0220;  // columns 6 and 10
    for (int code = 0; code < 256; ++code) {
        const bool no_character = code < 32 || (code >= 127 && code <= 159) || code == 173;
        bool is_box = true;
        for (int r = 0; r < 16; ++r) is_box = is_box && glyphs_credits[code * 16 + r] == box[r];
        EXPECT_EQ(is_box, no_character) << "code " << code;
        if (!no_character) {
            EXPECT_EQ(blank(kCredits, code), code == 32 || code == 160) << "code " << code;
        }
    }
}

TEST(GlyphTables, LettersKeepTheProportionsOfTheirFace) {
    struct Face {
        const Table* table;
        int cap_top, baseline, x_top, descender;
    };
    const Face faces[] = {
        {&kSmall, 0, 6, 2, 7},
        {&kTall, 2, 11, 5, 14},
        {&kLarge, 2, 12, 5, 15},
    };
    for (const Face& f : faces) {
        for (int c = 'A'; c <= 'Z'; ++c) {
            const auto [top, bottom] = lit_rows(*f.table, c);
            EXPECT_EQ(top, f.cap_top) << f.table->name << " " << char(c);
            if (c != 'Q') {
                EXPECT_EQ(bottom, f.baseline) << f.table->name << " " << char(c);
            }
        }
        for (char c : std::string("acemnorsuvwxz")) {
            const auto [top, bottom] = lit_rows(*f.table, static_cast<uint8_t>(c));
            EXPECT_EQ(top, f.x_top) << f.table->name << " " << c;
            EXPECT_EQ(bottom, f.baseline) << f.table->name << " " << c;
        }
        for (char c : std::string("gpqy")) {
            EXPECT_EQ(lit_rows(*f.table, static_cast<uint8_t>(c)).second, f.descender) << f.table->name << " " << c;
        }
        for (char c : std::string("bdhkl")) {
            EXPECT_EQ(lit_rows(*f.table, static_cast<uint8_t>(c)).first, f.cap_top) << f.table->name << " " << c;
        }
    }
    // The credits letters stand on row 12 whatever their lean.
    for (int c = 'A'; c <= 'Z'; ++c) {
        if (c != 'Q') {
            EXPECT_EQ(lit_rows(kCredits, c).second, 12) << char(c);
        }
    }
}

TEST(GlyphTables, AccentedLettersAreTheirBaseWithAMarkAbove) {
    struct Pair {
        int accented, base;
    };
    // Code page 437: é â ä à ç ê ë è ï î ô ö û ù ü É Ç
    const Pair cp437[] = {{0x82, 'e'}, {0x83, 'a'}, {0x84, 'a'}, {0x85, 'a'}, {0x87, 'c'},
                          {0x88, 'e'}, {0x89, 'e'}, {0x8A, 'e'}, {0x8B, 'i'}, {0x8C, 'i'},
                          {0x93, 'o'}, {0x94, 'o'}, {0x96, 'u'}, {0x97, 'u'}, {0x81, 'u'},
                          {0x90, 'E'}, {0x80, 'C'}};
    // ISO 8859-1: é è ê ë à â ç ô û ù ï î É È Ê À Ç Ô
    const Pair latin1[] = {{0xE9, 'e'}, {0xE8, 'e'}, {0xEA, 'e'}, {0xEB, 'e'}, {0xE0, 'a'},
                           {0xE2, 'a'}, {0xE7, 'c'}, {0xF4, 'o'}, {0xFB, 'u'}, {0xF9, 'u'},
                           {0xEF, 'i'}, {0xEE, 'i'}, {0xC9, 'E'}, {0xC8, 'E'}, {0xCA, 'E'},
                           {0xC0, 'A'}, {0xC7, 'C'}, {0xD4, 'O'}};
    auto check = [](const Table& t, const Pair& p) {
        EXPECT_FALSE(same_glyph(t, p.accented, p.base)) << t.name << " " << p.accented;
        const auto accented = lit_rows(t, p.accented);
        const auto base = lit_rows(t, p.base);
        const bool cedilla = p.base == 'c' || p.base == 'C';
        if (cedilla) {
            EXPECT_GT(accented.second, base.second) << t.name << " " << p.accented;
            return;
        }
        // The mark sits above the letter, or (where the cell has no room above
        // a capital) takes the letter's top row; the letter keeps its baseline.
        EXPECT_TRUE(accented.first < base.first ||
                    t.row(p.accented, accented.first) != t.row(p.base, base.first))
            << t.name << " " << p.accented;
        EXPECT_EQ(accented.second, base.second) << t.name << " " << p.accented;
    };
    for (const Table* t : {&kSmall, &kTall, &kLarge})
        for (const Pair& p : cp437) check(*t, p);
    for (const Pair& p : latin1) check(kCredits, p);
    // Each accent differs from the others on the same letter.
    for (const Table* t : {&kSmall, &kTall, &kLarge}) {
        const int e_family[] = {0x82, 0x88, 0x89, 0x8A};
        for (int a : e_family)
            for (int b : e_family)
                if (a != b) {
                    EXPECT_FALSE(same_glyph(*t, a, b)) << t->name << " " << a << " " << b;
                }
    }
}

TEST(GlyphTables, GuillemetsPointOutward) {
    // « opens to the right: its lit pixels lean left in the middle row.
    for (const Table* t : {&kSmall, &kTall, &kLarge}) {
        const auto [top, bottom] = lit_rows(*t, 0xAE);
        ASSERT_GE(top, 0) << t->name;
        const int middle = (top + bottom) / 2;
        EXPECT_GT(t->row(0xAE, middle), t->row(0xAE, top)) << t->name;
        EXPECT_LT(t->row(0xAF, middle), t->row(0xAF, top)) << t->name;
    }
}

}  // namespace
