// Fonts: defining glyphs, drawing characters and texts, building and freeing
// the built fonts, the ROM set, and the end of the program when font storage
// cannot be had.
#include "video/font.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clock/show_end.h"
#include "frame_pixels.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "video/font_testing.h"
#include "video/frame_buffer.h"
#include "video/glyph_tables.h"

namespace {


// Looks at the whole frame, so pixels drawn in a wrong place are counted too. Only colours other
// than 0 register.
int count_lit() {
    int n = 0;
    for (int i = 0; i < kFrameBytes; ++i) n += frame_buffer[i] != 0;
    return n;
}

// Leftmost lit column of a row, or -1.
int first_lit_column(int y) {
    // Gives the start of a text only if its first glyph has a lit pixel in its left column, as the
    // DotFont glyph has in its top row.
    for (int x = 0; x < kScreenWidth; ++x)
        if (pixel(x, y)) return x;
    return -1;
}

// Lit pixels of a glyph of the 8 x 16 table.
int tall_glyph_pixels(uint8_t code) {
    int n = 0;
    // Each byte is one row of eight pixels, so its set bits are the lit pixels of that row.
    for (int r = 0; r < 16; ++r) n += std::popcount(glyphs_8x16[code * 16 + r]);
    return n;
}

// Gives each test a cleared frame and afterwards releases the three built fonts through their
// global pointers. Fonts that a test sets up as local variables are not covered; the test frees
// their glyph data itself.
class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(alloc_frame_buffer());
        std::memset(frame_buffer, 0, kFrameBytes);
    }
    void TearDown() override {
        // A test that built nothing leaves these pointers null, which free_font accepts.
        free_font(&font_small);
        free_font(&font_tall);
        free_font(&font_large);
        free_frame_buffer();
    }
};

// An 8 x 8 font with one glyph: a single pixel in the top-left corner.
struct DotFont {
    // The style below keeps the address of this member, so a copied DotFont would have a style
    // that still points into the one it was copied from.
    Font font;
    TextStyle style;
    explicit DotFont(uint8_t code, uint32_t advance = 8) {
        init_font(font, kFont8x8);
        const uint8_t rows[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
        define_glyph_8(font, code, rows);
        style = TextStyle{1, &font, advance};
    }
    // Only the glyph storage is on the heap. The Font record is a member here, so free_font, which
    // takes the address of a Font pointer and sets it to null, is not the way to release it.
    ~DotFont() { std::free(font.glyph_data); }
};

// Only 'x' is defined. Codes without a glyph have -1 in glyph_index, and drawing one must leave
// the frame as it was.
TEST_F(FontTest, DrawCharDrawsNothingForACodeWithoutGlyph) {
    DotFont dot('x');
    draw_char(10, 10, 'y', 7, dot.style);
    EXPECT_EQ(count_lit(), 0);
    draw_char(10, 10, 'x', 7, dot.style);
    EXPECT_EQ(count_lit(), 1);
    EXPECT_EQ(pixel(10, 10), 7);
}

TEST_F(FontTest, CentredTextStartsWhereItsWidthLeavesRoom) {
    struct Case {
        int length;
        int start;
    };
    // With an advance of 8 the start is (320 - 8 * length) / 2: 11 characters take 88 pixels and
    // start at 232 / 2 = 116. 45 characters need 360, more than the screen has, so they start at 0
    // and run off the right edge.
    const Case cases[] = {{45, 0}, {10, 120}, {11, 116}, {40, 0}, {1, 156}};
    DotFont dot('x');
    for (const Case& c : cases) {
        std::memset(frame_buffer, 0, kFrameBytes);
        const std::string text(static_cast<size_t>(c.length), 'x');
        draw_text_centered(50, text.c_str(), 3, dot.style);
        EXPECT_EQ(first_lit_column(50), c.start) << c.length << " characters";
    }
}

TEST_F(FontTest, TextAdvancesByTheStyleAndDrawsEveryByteAsAGlyph) {
    // The glyph sits on the newline code to show that draw_text treats it like any other byte. The
    // advance of 13 differs from the 8-pixel cell, so the dots fall at 5, 18 and 31 only if the
    // style's value is used.
    DotFont dot('\n', 13);
    draw_text(5, 20, "\n\n\n", 9, dot.style);
    EXPECT_EQ(count_lit(), 3);
    EXPECT_EQ(pixel(5, 20), 9);
    EXPECT_EQ(pixel(18, 20), 9);
    EXPECT_EQ(pixel(31, 20), 9);
}

TEST_F(FontTest, GlyphsAreClippedPixelByPixelAtTheScreenEdges) {
    struct Case {
        uint8_t kind;
        int x, y;
        int visible_columns, visible_rows;
    };
    // The visible size is what remains of the cell inside 320 x 200. At x = 316 an 8-pixel glyph
    // keeps 4 columns, at y = 190 a 16-row glyph keeps 10 rows, and at (-3, -5) a 16 x 16 glyph
    // keeps 13 by 11. The last two start exactly one pixel past an edge.
    const Case cases[] = {
        {kFont8x8, 316, 0, 4, 8},     {kFont8x16, 316, 190, 4, 10},
        {kFont16x16, 310, 0, 10, 16}, {kFont16x16, -3, -5, 13, 11},
        {kFont8x8, 320, 0, 0, 0},     {kFont8x16, 0, 200, 0, 0},
    };
    for (const Case& c : cases) {
        std::memset(frame_buffer, 0, kFrameBytes);
        Font font;
        init_font(font, c.kind);
        // Sixteen rows serve both narrow kinds; the 8 x 8 definition needs only the first eight.
        const uint8_t full[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const uint16_t full_wide[16] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                        0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                        0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        if (c.kind == kFont8x8) define_glyph_8(font, 1, full);
        if (c.kind == kFont8x16) define_glyph_16(font, 1, full);
        if (c.kind == kFont16x16) define_glyph_wide(font, 1, full_wide);
        draw_char(c.x, c.y, 1, 5, TextStyle{1, &font, 8});
        // The count covers the whole frame, so a cut-off pixel that wrapped onto another row would
        // make it too high.
        EXPECT_EQ(count_lit(), c.visible_columns * c.visible_rows)
            << "kind " << int(c.kind) << " at " << c.x << "," << c.y;
        if (c.visible_columns > 0) {
            // A glyph that starts off the screen shows its first visible pixel at 0. The two
            // checks below then take opposite corners of the visible part.
            const int x0 = c.x < 0 ? 0 : c.x;
            const int y0 = c.y < 0 ? 0 : c.y;
            EXPECT_EQ(pixel(x0, y0), 5);
            EXPECT_EQ(pixel(x0 + c.visible_columns - 1, y0 + c.visible_rows - 1), 5);
        }
        std::free(font.glyph_data);
    }
}

TEST_F(FontTest, WideRowsPutTheirHighByteOnTheLeft) {
    Font font;
    init_font(font, kFont16x16);
    uint16_t rows[16] = {};
    rows[0] = 0x8001;  // leftmost and rightmost pixel
    rows[15] = 0x0100; // pixel 7, the last of the left byte
    // Bit 15 is the left edge, so 0x8001 lights columns 0 and 15, that is x = 100 and 115. Bit 8
    // in 0x0100 is column 15 - 8 = 7, and row 15 puts it at (107, 65).
    define_glyph_wide(font, 'w', rows);
    // A wide glyph takes 32 bytes, two per row, with the high byte first whatever the byte order
    // of the processor.
    EXPECT_EQ(font.glyph_data[font.glyph_index[uint8_t('w')] * 32 + 0], 0x80);
    EXPECT_EQ(font.glyph_data[font.glyph_index[uint8_t('w')] * 32 + 1], 0x01);
    draw_char(100, 50, 'w', 4, TextStyle{1, &font, 16});
    EXPECT_EQ(count_lit(), 3);
    EXPECT_EQ(pixel(100, 50), 4);
    EXPECT_EQ(pixel(115, 50), 4);
    EXPECT_EQ(pixel(107, 65), 4);
    std::free(font.glyph_data);
}

TEST_F(FontTest, DefiningAgainOverwritesInPlaceAndAFullFontTakesNoNewCode) {
    Font font;
    init_font(font, kFont8x8);
    const uint8_t first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t second[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    define_glyph_8(font, 'a', first);
    define_glyph_8(font, 'b', first);
    // 'a' already has slot 0, so its rows are replaced there; the count stays at 2 and the glyph
    // of 'b' in slot 1 is untouched.
    define_glyph_8(font, 'a', second);
    EXPECT_EQ(font.glyph_count, 2u);
    EXPECT_EQ(font.glyph_index[uint8_t('a')], 0);
    EXPECT_EQ(font.glyph_index[uint8_t('b')], 1);
    EXPECT_EQ(std::memcmp(font.glyph_data, second, 8), 0);
    EXPECT_EQ(std::memcmp(font.glyph_data + 8, first, 8), 0);

    // Lowering the capacity by hand makes the font full after two glyphs. The refused code must
    // keep its -1, or drawing it would read a slot that was never filled.
    font.capacity = 2;
    define_glyph_8(font, 'c', first);
    EXPECT_EQ(font.glyph_index[uint8_t('c')], -1);
    EXPECT_EQ(font.glyph_count, 2u);
    std::free(font.glyph_data);
}

TEST_F(FontTest, RowsForALargerCellStayInsideTheGlyph) {
    Font font;
    init_font(font, kFont8x8);
    uint16_t full[16];
    for (uint16_t& r : full) r = 0xFFFF;
    // Sixteen two-byte rows would fill 32 bytes, but this font's glyph has 8. Only the high byte
    // of the first eight rows may be stored; anything more would spill into slots 1 to 3.
    define_glyph_wide(font, 'a', full);  // slot 0
    for (int i = 0; i < 8; ++i) EXPECT_EQ(font.glyph_data[i], 0xFF) << i;
    // Reads all 256 slots although one glyph is defined, so init_font has to provide the full
    // storage, zeroed, from the start.
    for (int i = 8; i < 256 * 8; ++i) ASSERT_EQ(font.glyph_data[i], 0) << i;
    std::free(font.glyph_data);
}

TEST_F(FontTest, BuiltFontsDefineEveryCodeAndAttachToTheirStyles) {
    build_font_small();
    build_font_tall();
    build_font_large();
    struct Case {
        Font* font;
        const TextStyle* style;
        uint8_t kind;
        uint32_t glyph_size;
    };
    const Case cases[] = {{font_small, &text_small, kFont8x8, 8},
                          {font_tall, &text_tall, kFont8x16, 16},
                          {font_large, &text_large, kFont16x16, 32}};
    for (const Case& c : cases) {
        ASSERT_NE(c.font, nullptr);
        EXPECT_EQ(c.style->font, c.font);
        EXPECT_EQ(c.font->kind, c.kind);
        EXPECT_EQ(c.font->glyph_size, c.glyph_size);
        EXPECT_EQ(c.font->glyph_count, 256u);
        // Slot and code agree because the codes are defined in ascending order from 0. The
        // whole-table comparisons below depend on that.
        for (int code = 0; code < 256; ++code) EXPECT_EQ(c.font->glyph_index[code], code);
    }
    EXPECT_EQ(std::memcmp(font_small->glyph_data, glyphs_8x8, sizeof glyphs_8x8), 0);
    EXPECT_EQ(std::memcmp(font_tall->glyph_data, glyphs_8x16, sizeof glyphs_8x16), 0);
    // The large glyph of 'A' as stored: row 2 is 0x03C0, high byte first.
    EXPECT_EQ(font_large->glyph_data['A' * 32 + 4], 0x03);
    EXPECT_EQ(font_large->glyph_data['A' * 32 + 5], 0xC0);
}

TEST_F(FontTest, FreeFontDetachesOnlyItsOwnStyle) {
    Font* none = nullptr;
    // Both forms of nothing are accepted: a pointer to a null font pointer, and a null argument.
    free_font(&none);
    free_font(nullptr);
    EXPECT_EQ(none, nullptr);

    build_font_small();
    build_font_tall();
    // Must clear the global pointer as well as the style's, since text_tall would otherwise still
    // lead to released memory.
    free_font(&font_tall);
    EXPECT_EQ(font_tall, nullptr);
    EXPECT_EQ(text_tall.font, nullptr);
    EXPECT_EQ(text_small.font, font_small);
    ASSERT_NE(font_small, nullptr);

    // Drawing with the detached style draws nothing and does not crash.
    draw_text(0, 0, "AMOUR", 1, text_tall);
    EXPECT_EQ(count_lit(), 0);
}

TEST_F(FontTest, TextDrawsEveryLitPixelOfItsGlyphs) {
    build_font_tall();
    const char* word = "AMOUR";
    int expected = 0;
    // The sum can equal the count on screen only because neighbouring letters never overlap.
    for (const char* p = word; *p; ++p) expected += tall_glyph_pixels(static_cast<uint8_t>(*p));
    draw_text(0, 0, word, 1, text_tall);
    EXPECT_EQ(count_lit(), expected);
    // Each letter lands in its own 8-pixel cell, in code page 437 order of rows.
    for (int i = 0; word[i]; ++i) {
        for (int r = 0; r < 16; ++r) {
            uint8_t row = 0;
            // Packs eight screen pixels back into a table row, with the leftmost in bit 7.
            for (int k = 0; k < 8; ++k) row |= pixel(i * 8 + k, r) ? (0x80 >> k) : 0;
            ASSERT_EQ(row, glyphs_8x16[static_cast<uint8_t>(word[i]) * 16 + r]) << word[i] << r;
        }
    }
}

TEST_F(FontTest, CreditsGlyphsGoIntoTheCallersFont) {
    Font credits;
    init_font(credits, kFont16x16);
    define_credits_glyphs(credits);
    EXPECT_EQ(credits.glyph_count, 256u);
    for (int code = 0; code < 256; ++code) {
        for (int r = 0; r < 16; ++r) {
            // Joins the two stored bytes into a word again, high byte first, to compare it with
            // the table's 16-bit row.
            const uint16_t word = static_cast<uint16_t>(
                (credits.glyph_data[code * 32 + 2 * r] << 8) | credits.glyph_data[code * 32 + 2 * r + 1]);
            ASSERT_EQ(word, glyphs_credits[code * 16 + r]) << code << " row " << r;
        }
    }
    std::free(credits.glyph_data);
}

// ---- with the machine: ROM set and fatal end -------------------------------

class FontMachineTest : public FontTest {
protected:
    // The machine starts before the frame buffer is allocated, and TearDown goes the opposite way.
    // The 8 x 8 table is handed over as the ROM font, so the tests know what the ROM set must look
    // like.
    void SetUp() override {
        MachineConfig config;
        config.clock = ClockKind::virtual_time;
        config.sound_card = false;
        config.scan_out = false;
        config.rom_font_8x8 = glyphs_8x8;
        machine_start(config);
        FontTest::SetUp();
    }
    void TearDown() override {
        // Drops a refusing allocator even if a test stopped halfway, so that it cannot reach the
        // next test.
        set_font_allocator(nullptr);
        FontTest::TearDown();
        machine_stop();
    }

    // The 8 x 8 rows drawn at (x, y).
    static std::string rows_at(int x, int y) {
        // A string serves as a byte container here: it can hold zero rows, and two of them compare
        // in one step.
        std::string rows;
        for (int r = 0; r < 8; ++r) {
            uint8_t row = 0;
            for (int k = 0; k < 8; ++k) row |= pixel(x + k, y + r) ? (0x80 >> k) : 0;
            rows.push_back(static_cast<char>(row));
        }
        return rows;
    }
};

TEST_F(FontMachineTest, RomTextDrawsTheRomSetAndQuestionMarksAbove127) {
    draw_text(0, 0, "A\xE9\x80\xFF?", 1, text_rom);
    // The length of 8 is given because a glyph can contain zero bytes, at which a plain C string
    // would end.
    const std::string rom_a(reinterpret_cast<const char*>(linear_pointer(kRomFontAddress + 'A' * 8)), 8);
    const std::string rom_q(reinterpret_cast<const char*>(linear_pointer(kRomFontAddress + '?' * 8)), 8);
    EXPECT_EQ(rom_a, std::string(reinterpret_cast<const char*>(&glyphs_8x8['A' * 8]), 8));
    EXPECT_EQ(rows_at(0, 0), rom_a);
    // Positions 1 to 3 hold the codes 0xE9, 0x80 and 0xFF, each replaced by a question mark;
    // position 4 is a real one.
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(rows_at(8 * i, 0), rom_q) << "character " << i;
}

TEST_F(FontMachineTest, RomTextReadsWhateverTheRomHolds) {
    // A blank ROM draws nothing: the glyphs come from F000:FA6E, not from a table.
    machine_stop();
    // The second machine gets no ROM font, unlike the one from SetUp. The frame buffer stays from
    // SetUp, still all 0, and TearDown stops this machine.
    MachineConfig config;
    config.sound_card = false;
    config.scan_out = false;
    machine_start(config);
    draw_text(0, 0, "AMOUR", 1, text_rom);
    EXPECT_EQ(count_lit(), 0);
}

void* refuse_all(std::size_t) { return nullptr; }

// Grants a few allocations, then refuses; keeps what it granted so that the
// test can give it back (the program would have ended there).
int allocations_left = 0;
// Remembers each granted block, since the build that asked for it is left by an exception and the
// test has to release it.
void* granted[4];
int granted_count = 0;
void* refuse_after_some(std::size_t bytes) {
    // The counter drops after the comparison: with 1 left the first request succeeds and the
    // second is refused. The other condition keeps the writes inside the array of four.
    if (allocations_left-- <= 0 || granted_count == 4) return nullptr;
    return granted[granted_count++] = std::malloc(bytes);
}

int teardowns = 0;
void count_teardown() { ++teardowns; }

TEST_F(FontMachineTest, FontStorageThatCannotBeHadEndsTheShowThroughItsTeardown) {
    struct Case {
        const char* what;
        FontAllocator allocator;
        int allocations_granted;
        void (*build)();
    };
    // Refusing at once hits the font's record; granting one request lets the record through and
    // fails on the glyphs.
    const Case cases[] = {
        {"record of the tall font", refuse_all, 0, build_font_tall},
        {"glyphs of the tall font", refuse_after_some, 1, build_font_tall},
        {"glyphs of the small font", refuse_after_some, 1, build_font_small},
        {"record of the large font", refuse_all, 0, build_font_large},
    };
    for (const Case& c : cases) {
        teardowns = 0;
        // Registered anew for each case, because an early end uses the sequence up.
        set_shutdown_sequence(count_teardown);
        allocations_left = c.allocations_granted;
        set_font_allocator(c.allocator);
        // Stays -1 if the build returns without ending the program, which the check for exit code
        // 1 then reports.
        int exit_code = -1;
        try {
            c.build();
        } catch (const MachineExit& e) {
            exit_code = e.code;
        }
        set_font_allocator(nullptr);
        while (granted_count > 0) std::free(granted[--granted_count]);
        EXPECT_EQ(exit_code, 1) << c.what;
        EXPECT_EQ(teardowns, 1) << c.what;
    }
    // The teardown is used up by the first early end: a second one only leaves.
    set_font_allocator(refuse_all);
    // No sequence has been registered since the last case, so the program still ends with
    // MachineExit but the count stays at 1.
    EXPECT_THROW(build_font_tall(), MachineExit);
    set_font_allocator(nullptr);
    EXPECT_EQ(teardowns, 1);
}

}  // namespace
