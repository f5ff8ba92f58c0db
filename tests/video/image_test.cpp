// Picture copies (whole, parts, tiles, block-split) and the picture loaders.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame_pixels.h"
#include "video/draw.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

namespace {

// 0xEE is 238, while pattern gives 1 to 200, so a background pixel cannot be mistaken for a
// picture pixel. The 0 that pattern never gives is left for borders and keys.
constexpr uint8_t kBackground = 0xEE;

// The byte at offset i of the test pictures: never the background, and
// different across block boundaries.
uint8_t pattern(int64_t i) { return static_cast<uint8_t>((i * 7 + i / 251) % 200 + 1); }

// Each test gets a frame filled with the background colour and a directory of its own for picture
// files. Most tests draw something and then compare the entire screen through expect_screen.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(alloc_frame_buffer());
        clear_frame(kBackground);
        dir_ = std::filesystem::temp_directory_path() /
               ("amour_image_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        free_frame_buffer();
        std::filesystem::remove_all(dir_);
    }

    // Writes bytes to a file in the test's directory; returns its name.
    std::string write_file(const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir_ / name).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // An ASSERT would not compile in a function that returns a value, hence the EXPECT
        // followed by a test of the pointer.
        EXPECT_NE(f, nullptr);
        if (f) {
            // For empty input the file is still created, with length 0; the loader tests need such
            // a file.
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
    std::string missing_file() const { return (dir_ / "missing.raw").string(); }


    // Checks that the screen shows source pixel value(sx, sy) at (x + sx - src_x,
    // y + sy - src_y) for the visible part, and the background elsewhere.
    template <class Value>
    static void expect_screen(int x, int y, int w, int h, Value value) {
        // Goes over the full screen and not just the picture's area, so that a stray write
        // anywhere is caught. A width or height of 0 covers nothing and thereby demands an
        // untouched background.
        for (int sy = 0; sy < kScreenHeight; ++sy) {
            for (int sx = 0; sx < kScreenWidth; ++sx) {
                const int u = sx - x, v = sy - y;
                const bool covered = u >= 0 && u < w && v >= 0 && v < h;
                // The callback is asked only for coordinates inside the w x h area, so callers can
                // index their picture without checks of their own.
                const int want = covered ? value(u, v) : kBackground;
                // Leaves the helper at the first wrong pixel, which saves thousands of messages
                // when a picture is misplaced.
                ASSERT_EQ(pixel(sx, sy), want) << "screen " << sx << "," << sy;
            }
        }
    }

    std::filesystem::path dir_;
};

// An owned picture with pixel (u, v) = pattern(v * width + u).
struct TestImage {
    // Owned through malloc, because the destructor releases it with free_image.
    Image image;
    TestImage(int w, int h, uint8_t border = 0, bool with_border = false) {
        image.width = w;
        image.height = h;
        // Widening before the multiplication keeps the size from being computed in int.
        image.pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h));
        for (int v = 0; v < h; ++v)
            for (int u = 0; u < w; ++u) {
                const bool edge = u == 0 || v == 0 || u == w - 1 || v == h - 1;
                // The border colour replaces the outermost pixels only when asked for; the inner
                // pixels keep the values they would have without it.
                image.pixels[v * w + u] = with_border && edge ? border : pattern(v * w + u);
            }
    }
    ~TestImage() { free_image(image); }
    uint8_t value(int u, int v) const { return image.pixels[v * image.width + u]; }
};

TEST_F(ImageTest, BlitClipsOnEverySide) {
    struct Case {
        int x, y;
    };
    // The picture is 81 x 81, so (-80, 100) leaves only its last column, (319, 199) only its first
    // pixel, and (320, 0) and (0, -81) nothing at all. (250, 150) cuts it to 70 by 50.
    const Case cases[] = {{10, 20},   {300, 5},  {-30, -40}, {250, 150},
                          {-80, 100}, {319, 199}, {320, 0},  {0, -81}};
    TestImage img(81, 81);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y);
        clear_frame(kBackground);
        blit_image(img.image, c.x, c.y);
        expect_screen(c.x, c.y, 81, 81, [&](int u, int v) { return img.value(u, v); });
    }
}

TEST_F(ImageTest, ImageAtX300ShowsItsFirst20Columns) {
    TestImage img(81, 10);
    // 320 - 300 leaves 20 columns. Without clipping, column 20 would land at offset 320, which is
    // the pixel (0, 1) checked below.
    blit_image(img.image, 300, 0);
    for (int u = 0; u < 20; ++u) EXPECT_EQ(pixel(300 + u, 0), img.value(u, 0)) << u;
    EXPECT_EQ(pixel(0, 1), kBackground);  // nothing wrapped onto the next row
}

TEST_F(ImageTest, KeyedBlitLeavesKeyBytesOut) {
    TestImage img(9, 7, 0, true);  // border of 0 around a patterned centre
    struct Case {
        int32_t key;
        bool border_shows_background;
    };
    // Only the low byte of a key counts, so 0x100 acts like 0, while -1 turns keying off. Key 5
    // matches nothing: 7 * i % 200 first equals 4 at i = 172, and this picture has 63 pixels.
    const Case cases[] = {{0, true}, {0x100, true}, {-1, false}, {5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        clear_frame(kBackground);
        // Placed two columns off the left edge, so clipping and keying are tested together.
        blit_image_keyed(img.image, -2, 3, c.key);
        expect_screen(-2, 3, 9, 7, [&](int u, int v) {
            const uint8_t b = img.value(u, v);
            return (c.border_shows_background && b == 0) ? kBackground : b;
        });
    }
    // A key in the picture's centre lets the background through there only.
    clear_frame(kBackground);
    // Pixel (4, 3) has index 3 * 9 + 4 = 31 and the value 217 % 200 + 1 = 18. No other pixel of
    // this small picture has it, so exactly one hole must appear.
    const uint8_t centre = img.value(4, 3);
    blit_image_keyed(img.image, 0, 0, centre);
    expect_screen(0, 0, 9, 7, [&](int u, int v) {
        const uint8_t b = img.value(u, v);
        return b == centre ? kBackground : b;
    });
}

TEST_F(ImageTest, FreedImageIsEmptyAndDrawsNothing) {
    Image img;
    img.width = 4;
    img.height = 4;
    img.pixels = static_cast<uint8_t*>(std::malloc(16));
    free_image(img);
    EXPECT_EQ(img.pixels, nullptr);
    free_image(img);  // a second release does nothing
    blit_image(img, 0, 0);
    // A size of 0 x 0 makes the helper expect background everywhere; the callback's value is never
    // used.
    expect_screen(0, 0, 0, 0, [](int, int) { return 0; });
}

TEST_F(ImageTest, PartCopiesReadOnlyInsideThePicture) {
    TestImage img(20, 12);
    struct Case {
        int src_x, src_y, w, h, x, y;
        int shown_x, shown_y, shown_w, shown_h, first_u, first_v;  // what must appear
    };
    // In the second case columns -4 to 5 are cut to 0 to 5, so 6 columns appear from x = 104, and
    // rows 8 to 17 end at 11, leaving 4. In the third, columns 15 to 19 remain and start at x =
    // -2, so 17 to 19 show at 0; rows 0 to 2 land at y = 3 because the three rows above the
    // picture still take up space.
    const Case cases[] = {
        // Inside the picture.
        {3, 2, 5, 4, 100, 50, 100, 50, 5, 4, 3, 2},
        // Sticking out of the picture on the left and the bottom: cut to it.
        {-4, 8, 10, 10, 100, 50, 104, 50, 6, 4, 0, 8},
        // Sticking out on the right and the top, placed off the left edge.
        {15, -3, 10, 6, -2, 0, 0, 3, 3, 3, 17, 0},
        // Entirely outside the picture.
        {20, 0, 5, 5, 10, 10, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "part " << c.src_x << "," << c.src_y << " " << c.w << "x"
                                        << c.h << " at " << c.x << "," << c.y);
        clear_frame(kBackground);
        blit_image_part(img.image, c.src_x, c.src_y, c.w, c.h, c.x, c.y);
        expect_screen(c.shown_x, c.shown_y, c.shown_w, c.shown_h,
                      [&](int u, int v) { return img.value(c.first_u + u, c.first_v + v); });
    }
    // The keyed form leaves the key out.
    clear_frame(kBackground);
    // Pixel (4, 4) of the picture is pixel (1, 1) of the part that starts at (3, 3), so the hole
    // must appear at screen (1, 1).
    const uint8_t key = img.value(4, 4);
    blit_image_part_keyed(img.image, 3, 3, 4, 4, 0, 0, key);
    expect_screen(0, 0, 4, 4, [&](int u, int v) {
        const uint8_t b = img.value(3 + u, 3 + v);
        return b == key ? kBackground : b;
    });
}

TEST_F(ImageTest, TileCopiesPickColumnAndRowOfTheSheet) {
    // A sheet of 4 x 3 tiles of 6 x 5 pixels, tile k filled with k + 1,
    // except its top-left pixel which is 0.
    constexpr int kTw = 6, kTh = 5, kPerRow = 4;
    // This Image only borrows the vector's memory, so it must not go to free_image.
    Image sheet;
    sheet.width = kTw * kPerRow;
    sheet.height = kTh * 3;
    std::vector<uint8_t> bytes(static_cast<size_t>(sheet.width) * sheet.height);
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x) {
            const int k = (y / kTh) * kPerRow + x / kTw;
            bytes[y * sheet.width + x] = (x % kTw == 0 && y % kTh == 0) ? 0 : static_cast<uint8_t>(k + 1);
        }
    sheet.pixels = bytes.data();
    // These are the first tile, the end of the first row, one from the middle and the last of the
    // sheet. Tile 5 lies in column 5 % 4 = 1 and row 5 / 4 = 1.
    for (int k : {0, 3, 5, 11}) {
        SCOPED_TRACE(testing::Message() << "tile " << k);
        clear_frame(kBackground);
        blit_tile(sheet, kTw, kTh, kPerRow, k, 10, 20, -1);
        // Without a key the tile's 0 pixel is drawn over the background; with key 0 further down,
        // the background stays there.
        expect_screen(10, 20, kTw, kTh, [&](int u, int v) { return (u || v) ? k + 1 : 0; });
        clear_frame(kBackground);
        blit_tile(sheet, kTw, kTh, kPerRow, k, 10, 20, 0);
        expect_screen(10, 20, kTw, kTh, [&](int u, int v) { return (u || v) ? k + 1 : kBackground; });
    }
    // Tiles beyond the sheet and sheets without columns show nothing.
    clear_frame(kBackground);
    // Tiles 0 to 11 exist, so 12 would start a fourth row below the sheet, and -1 lies before it.
    // With 0 tiles per row there is no column to compute, and dividing by it must be avoided.
    blit_tile(sheet, kTw, kTh, kPerRow, 12, 10, 20, -1);
    blit_tile(sheet, kTw, kTh, kPerRow, -1, 10, 20, -1);
    blit_tile(sheet, kTw, kTh, 0, 1, 10, 20, -1);
    expect_screen(0, 0, 0, 0, [](int, int) { return 0; });
}

TEST_F(ImageTest, LoadImageResultCodes) {
    std::vector<uint8_t> bytes(6 * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern(static_cast<int64_t>(i));
    const std::string exact = write_file("exact.raw", bytes);
    const std::string longer = write_file("longer.raw", std::vector<uint8_t>(100, 1));
    // One byte less than the 24 that a 6 x 4 picture needs.
    const std::string shorter = write_file("short.raw", std::vector<uint8_t>(23, 1));
    const std::string empty = write_file("empty.raw", {});

    Image img;
    ASSERT_EQ(load_image(img, exact.c_str(), 6, 4), kLoadOk);
    ASSERT_NE(img.pixels, nullptr);
    EXPECT_EQ(img.width, 6);
    EXPECT_EQ(img.height, 4);
    EXPECT_EQ(std::memcmp(img.pixels, bytes.data(), bytes.size()), 0);
    free_image(img);

    // A longer file gives its first width x height bytes.
    EXPECT_EQ(load_image(img, longer.c_str(), 6, 4), kLoadOk);
    free_image(img);

    struct Case {
        std::string name;
        int32_t w, h;
        int result;
    };
    // The file exists and is long enough in the last two cases; it is the size itself that is
    // refused, with the same code as failed storage.
    const Case failures[] = {
        {missing_file(), 6, 4, kLoadCannotOpen},
        {shorter, 6, 4, kLoadShortRead},
        {empty, 1, 1, kLoadShortRead},
        {exact, 0, 4, kLoadNoMemory},
        {exact, 6, -4, kLoadNoMemory},
    };
    for (const Case& c : failures) {
        Image untouched;
        // A marker that a failed load must leave in place, together with the null pixel pointer.
        untouched.width = 77;
        EXPECT_EQ(load_image(untouched, c.name.c_str(), c.w, c.h), c.result) << c.name;
        EXPECT_EQ(untouched.pixels, nullptr);
        EXPECT_EQ(untouched.width, 77);
    }
}

TEST_F(ImageTest, LargeImageRowsCrossBlockBoundaries) {
    // 300 bytes per row: row 109 holds the first block boundary at byte 32768.
    constexpr int kW = 300, kH = 250;
    std::vector<uint8_t> bytes(static_cast<size_t>(kW) * kH);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern(static_cast<int64_t>(i));
    const std::string name = write_file("large.raw", bytes);

    LargeImage img;
    ASSERT_EQ(load_large_image(img, name.c_str(), kW, kH), kLoadOk);
    EXPECT_EQ(img.width, kW);
    EXPECT_EQ(img.height, kH);
    // Reads the expected pixel from the flat vector, independently of how the loaded picture is
    // divided into blocks.
    auto value = [&](int u, int v) { return bytes[static_cast<size_t>(v) * kW + u]; };

    struct Case {
        int x, y;
    };
    // Placements that show rows 100..120 (boundary rows), the last rows, and
    // cuts on the left and right.
    const Case cases[] = {{0, -100}, {10, -50}, {-200, -230}, {40, -120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y);
        clear_frame(kBackground);
        blit_large_image(img, c.x, c.y);
        expect_screen(c.x, c.y, kW, kH, value);
    }
    clear_frame(kBackground);
    // Pixel (100, 109) is byte 32800, just past the first boundary, so the key is taken from the
    // second block's side of a split row.
    const uint8_t key = value(100, 109);
    blit_large_image_keyed(img, 0, -100, key);
    expect_screen(0, -100, kW, kH, [&](int u, int v) {
        const uint8_t b = value(u, v);
        return b == key ? kBackground : b;
    });

    free_large_image(img);
    for (uint8_t* block : img.blocks) EXPECT_EQ(block, nullptr);
    clear_frame(kBackground);
    // width and height may still hold values, so drawing must notice the missing blocks by itself.
    blit_large_image(img, 0, 0);
    expect_screen(0, 0, 0, 0, [](int, int) { return 0; });
}

TEST_F(ImageTest, LargeImageResultCodes) {
    // 512 * 512 is 262144 bytes, the largest size accepted; the first failing case adds a single
    // column.
    const std::string full = write_file("full.raw", std::vector<uint8_t>(kLargeImageMaxBytes, 3));
    const std::string shorter = write_file("short.raw", std::vector<uint8_t>(40000, 3));

    LargeImage img;
    ASSERT_EQ(load_large_image(img, full.c_str(), 512, 512), kLoadOk);  // exactly 256 KB
    for (uint8_t* block : img.blocks) EXPECT_NE(block, nullptr);
    free_large_image(img);

    struct Case {
        std::string name;
        int32_t w, h;
        int result;
    };
    // 65536 * 65536 is 2 to the power 32, which becomes 0 in 32 bits and would pass as small, so
    // the limit has to be checked in a wider type. The last case needs 200 * 201 = 40200 bytes and
    // finds 40000.
    const Case failures[] = {
        {full, 513, 512, kLoadTooLarge},
        {full, 65536, 65536, kLoadTooLarge},
        {full, 0, 10, kLoadTooLarge},
        {full, -1, 10, kLoadTooLarge},
        {missing_file(), 10, 10, kLoadCannotOpen},
        // 40000 bytes fill the first block but fall short in the second.
        {shorter, 200, 201, kLoadShortRead},
    };
    for (const Case& c : failures) {
        LargeImage untouched;
        EXPECT_EQ(load_large_image(untouched, c.name.c_str(), c.w, c.h), c.result)
            << c.name << " " << c.w << "x" << c.h;
        // Holds for the short file too, whose first block had been read in full: a failed load
        // must not hand over part of a picture.
        for (uint8_t* block : untouched.blocks) EXPECT_EQ(block, nullptr);
    }
}

TEST_F(ImageTest, RawPictureRowsLandFromTheirFirstRow) {
    // The palette file holds the palette already shown, so loading it sends
    // nothing to the display.
    const Palette& shown = current_palette();
    const std::string palette = write_file("pic.pal", std::vector<uint8_t>(shown.begin(), shown.end()));
    std::vector<uint8_t> rows(static_cast<size_t>(kScreenWidth) * 10);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = pattern(static_cast<int64_t>(i));
    const std::string picture = write_file("pic.raw", rows);
    auto value = [&](int u, int v) { return rows[static_cast<size_t>(v) * kScreenWidth + u]; };

    // The last two arguments are the first screen row and the number of rows; the file holds
    // exactly 10 rows of 320 bytes.
    ASSERT_EQ(load_raw_picture(palette.c_str(), picture.c_str(), 50, 10), kLoadOk);
    expect_screen(0, 50, kScreenWidth, 10, value);
    EXPECT_TRUE(std::equal(scene_palette.begin(), scene_palette.end(), shown.begin()));

    // Rows beyond the screen are read and dropped: the visible ones are right.
    clear_frame(kBackground);
    // From row 195 only five rows fit above the lower edge at 200. The call still reports success,
    // so running off the screen is no error.
    ASSERT_EQ(load_raw_picture(palette.c_str(), picture.c_str(), 195, 10), kLoadOk);
    expect_screen(0, 195, kScreenWidth, 5, value);
    clear_frame(kBackground);
    // The first four rows fall above the screen but must still be read past, so that screen row 0
    // shows row 4 of the file.
    ASSERT_EQ(load_raw_picture(palette.c_str(), picture.c_str(), -4, 10), kLoadOk);
    expect_screen(0, -4, kScreenWidth, 10, value);

    // The full-screen form wants 200 rows.
    EXPECT_EQ(load_raw_screen(palette.c_str(), picture.c_str()), kLoadShortRead);
}

TEST_F(ImageTest, RawPictureResultCodes) {
    const Palette& shown = current_palette();
    const std::string palette = write_file("ok.pal", std::vector<uint8_t>(shown.begin(), shown.end()));
    // A palette file has 768 bytes, three for each of 256 colours; this one lacks the last.
    const std::string short_palette = write_file("short.pal", std::vector<uint8_t>(767, 0));
    const std::string picture = write_file("ok.raw", std::vector<uint8_t>(kFrameBytes, 9));
    const std::string short_picture = write_file("short.raw", std::vector<uint8_t>(kFrameBytes - 1, 9));

    struct Case {
        std::string palette, picture;
        int result;
    };
    // Each failing case changes one file of the good pair, so its code can be traced to that file.
    // Palette and picture report the same codes.
    const Case cases[] = {
        {palette, picture, kLoadOk},
        {missing_file(), picture, kLoadCannotOpen},
        {short_palette, picture, kLoadShortRead},
        {palette, missing_file(), kLoadCannotOpen},
        {palette, short_picture, kLoadShortRead},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load_raw_screen(c.palette.c_str(), c.picture.c_str()), c.result)
            << c.palette << " " << c.picture;
    }
    // The loop ends with a picture that is too short, so the good pair is loaded again before the
    // frame is checked byte by byte.
    ASSERT_EQ(load_raw_screen(palette.c_str(), picture.c_str()), kLoadOk);
    for (int i = 0; i < kFrameBytes; ++i) ASSERT_EQ(frame_buffer[i], 9) << i;
}

}  // namespace
