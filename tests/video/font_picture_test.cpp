// Fonts whose glyphs are cells of a headerless picture file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame_pixels.h"
#include "video/font.h"
#include "video/frame_buffer.h"

namespace {


// Colour 0 counts as unlit, so a total only means something after the frame has been cleared to 0,
// and a cell's corner pixel never adds to it.
int count_lit() {
    int n = 0;
    for (int i = 0; i < kFrameBytes; ++i) n += frame_buffer[i] != 0;
    return n;
}

// A picture of two rows of three 3 x 2 cells. Cell k is filled with colour
// 10 + k except its top-left pixel, which is 0 (the key colour below).
constexpr int kCellW = 3, kCellH = 2, kPerRow = 3, kPicW = 9, kPicH = 4;

std::vector<uint8_t> cell_picture() {
    std::vector<uint8_t> pixels(kPicW * kPicH);
    for (int y = 0; y < kPicH; ++y)
        for (int x = 0; x < kPicW; ++x) {
            // Cells are numbered along the rows. Pixel (4, 2) gives (2 / 2) * 3 + 4 / 3 = 4, and
            // since 4 % 3 is 1 it is no corner, so it becomes 14.
            const int k = (y / kCellH) * kPerRow + x / kCellW;
            const bool corner = x % kCellW == 0 && y % kCellH == 0;
            pixels[y * kPicW + x] = corner ? 0 : static_cast<uint8_t>(10 + k);
        }
    return pixels;
}

class PictureFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(alloc_frame_buffer());
        std::memset(frame_buffer, 0, kFrameBytes);
        // The test's name in the path keeps the directories of different tests apart, so their
        // equally named cells.raw files never meet.
        dir_ = std::filesystem::temp_directory_path() /
               ("amour_picture_font_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // Runs after every test, also when the font was never loaded or the test has already freed
        // it, so freeing an empty font must do nothing.
        free_picture_font(font_);
        free_frame_buffer();
        std::filesystem::remove_all(dir_);
    }
    std::string write_file(const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir_ / name).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // An empty vector may have a null data pointer. Opening with "wb" has by then created the
        // file, or emptied an older one of the same name.
        if (bytes.size()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    // Codes 'A'..'F' on the six cells.
    void load_cells(int32_t key) {
        const std::string path = write_file("cells.raw", cell_picture());
        ASSERT_EQ(load_picture_font(font_, path.c_str(), kPicW, kPicH, kCellW, kCellH, kPerRow, 'A', 'F', key),
                  kLoadOk);
    }

    std::filesystem::path dir_;
    PictureFont font_;
};

TEST_F(PictureFontTest, EachCodeDrawsItsCellOpaqueOrKeyed) {
    load_cells(-1);
    // 'E' - 'A' is 4; 4 % 3 gives column 1 and 4 / 3 gives row 1.
    draw_picture_char(font_, 50, 20, 'E');  // cell 4: column 1, row 1
    // Of the cell's six pixels only the corner is 0, which leaves five lit.
    EXPECT_EQ(count_lit(), kCellW * kCellH - 1);
    EXPECT_EQ(pixel(50, 20), 0);
    EXPECT_EQ(pixel(51, 20), 14);
    EXPECT_EQ(pixel(52, 21), 14);

    // Opaque: the cell's 0 covers what was there. Keyed on 0: it shows through.
    std::memset(frame_buffer, 99, kFrameBytes);
    draw_picture_char(font_, 0, 0, 'A');
    EXPECT_EQ(pixel(0, 0), 0);
    // The font is released before load_cells fills it a second time, now with 0 as the key instead
    // of -1 for none.
    free_picture_font(font_);
    load_cells(0);
    draw_picture_char(font_, 10, 0, 'A');
    // The corner holds the key, so the 99 behind it stays; its right neighbour is drawn in cell
    // 0's colour 10.
    EXPECT_EQ(pixel(10, 0), 99);
    EXPECT_EQ(pixel(11, 0), 10);
}

TEST_F(PictureFontTest, TextAdvancesByTheCellWidthAndSkipsCodesOutsideTheRange) {
    load_cells(-1);
    // The pen starts at 4 and moves 3 per code, also for the undrawn z: A at 4, z at 7, F at 10.
    // Colours are read one pixel further right because each cell's first pixel is 0.
    draw_picture_text(font_, 4, 7, "AzF");
    EXPECT_EQ(pixel(5, 7), 10);                  // A at x = 4
    for (int x = 7; x < 10; ++x) EXPECT_EQ(pixel(x, 7), 0) << x;  // z: nothing
    EXPECT_EQ(pixel(11, 7), 15);                 // F at x = 10
    EXPECT_EQ(count_lit(), 2 * (kCellW * kCellH - 1));
}

TEST_F(PictureFontTest, CentredTextStartsWhereItsWidthLeavesRoom) {
    load_cells(-1);
    struct Case {
        int length;
        int start;
    };
    // The start is (320 - 3 * length) / 2, and 0 when the text is too wide. Length 2 gives 314 / 2
    // = 157, 106 gives 2 / 2 = 1, and 107 needs 321 pixels and so starts at 0.
    for (const Case c : {Case{2, 157}, Case{107, 0}, Case{106, 1}}) {
        std::memset(frame_buffer, 0, kFrameBytes);
        const std::string text(static_cast<size_t>(c.length), 'B');
        draw_picture_text_centered(font_, 30, text.c_str());
        int first = -1;
        // Row 31 is the second row of the cells, where B has no 0 pixel; on row 30 the corner
        // would make the start look one column late.
        for (int x = 0; x < kScreenWidth && first < 0; ++x)
            if (pixel(x, 31)) first = x;
        EXPECT_EQ(first, c.start) << c.length;
    }
}

TEST_F(PictureFontTest, CellsBeyondThePictureDrawNothing) {
    // Eight codes declared over a picture that holds six cells.
    const std::string path = write_file("cells.raw", cell_picture());
    ASSERT_EQ(load_picture_font(font_, path.c_str(), kPicW, kPicH, kCellW, kCellH, kPerRow, 'A', 'H', -1), kLoadOk);
    // G and H would be cells 6 and 7, in a third row starting at y = 4, just past the picture's
    // last row. Loading accepts such a layout, so the drawing must check.
    draw_picture_text(font_, 0, 0, "GH");
    EXPECT_EQ(count_lit(), 0);
}

TEST_F(PictureFontTest, LoadReportsWhatWentWrongAndLeavesTheFontAlone) {
    const std::vector<uint8_t> picture = cell_picture();
    const std::string whole = write_file("whole.raw", picture);
    // One byte less than the 36 the picture needs.
    const std::string short_file =
        write_file("short.raw", std::vector<uint8_t>(picture.begin(), picture.end() - 1));
    struct Case {
        const char* what;
        std::string name;
        int32_t cell_w, cell_h, per_row, first, last;
        int expected;
    };
    const Case cases[] = {
        {"missing file", (dir_ / "none.raw").string(), 3, 2, 3, 'A', 'F', kLoadCannotOpen},
        {"short file", short_file, 3, 2, 3, 'A', 'F', kLoadShortRead},
        {"no cells per row", whole, 3, 2, 0, 'A', 'F', kLoadBadLayout},
        {"empty cell", whole, 0, 2, 3, 'A', 'F', kLoadBadLayout},
        {"negative cell", whole, 3, -2, 3, 'A', 'F', kLoadBadLayout},
        {"codes reversed", whole, 3, 2, 3, 'F', 'A', kLoadBadLayout},
        {"code beyond 255", whole, 3, 2, 3, 'A', 256, kLoadBadLayout},
    };
    for (const Case& c : cases) {
        PictureFont font;
        // A marker value: a failed load must change neither this field nor the null pixel pointer.
        font.cell_width = 77;
        EXPECT_EQ(load_picture_font(font, c.name.c_str(), kPicW, kPicH, c.cell_w, c.cell_h, c.per_row, c.first,
                                    c.last, -1),
                  c.expected)
            << c.what;
        EXPECT_EQ(font.picture.pixels, nullptr) << c.what;
        EXPECT_EQ(font.cell_width, 77) << c.what;
    }
}

TEST_F(PictureFontTest, FreeReleasesThePictureAndDrawingAfterwardsDoesNothing) {
    load_cells(-1);
    free_picture_font(font_);
    EXPECT_EQ(font_.picture.pixels, nullptr);
    draw_picture_text(font_, 0, 0, "ABC");
    EXPECT_EQ(count_lit(), 0);
    // Freeing twice is allowed, and TearDown adds a third call.
    free_picture_font(font_);
}

}  // namespace
