// Where the window puts the picture, and how it scales it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/front_end.h"

namespace {

TEST(WindowPicture, FillsTheLargestCentredFourByThreeRectangle) {
    struct Case {
        int w, h;
        PictureRect expected;
    };
    for (const Case c : {Case{960, 720, {0, 0, 960, 720}}, Case{1000, 500, {167, 0, 666, 500}},
                         Case{640, 1000, {0, 260, 640, 480}}, Case{321, 241, {0, 0, 321, 240}}}) {
        const PictureRect r = fit_four_by_three(c.w, c.h);
        EXPECT_EQ(r.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.expected.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.expected.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.expected.h) << c.w << "x" << c.h;
    }
}

// The first window: the largest multiple of 320 x 240 whose frame fits the
// usable area, never above 960 x 720 nor below the minimum size, centred
// with its frame in the area (where it fits), an area's offset kept.
TEST(WindowPicture, FirstOpensAtTheLargestMultipleWhoseFrameFits) {
    struct Case {
        PictureRect usable;
        PictureRect expected;
    };
    for (const Case c : {
             Case{{0, 0, 1920, 1080}, {472, 156, 960, 720}},  // the largest, however wide the screen
             Case{{0, 0, 1024, 768}, {24, 0, 960, 720}},      // the frame just fits
             Case{{0, 27, 1024, 741}, {184, 133, 640, 480}},  // a panel on top: one step smaller
             Case{{0, 0, 800, 600}, {72, 36, 640, 480}},
             Case{{0, 0, 640, 480}, {152, 96, 320, 240}},
             Case{{100, 50, 300, 200}, {100, 50, 320, 240}},  // too small for any: the minimum
         }) {
        const PictureRect r = first_window_place(c.usable);
        const std::string area = std::to_string(c.usable.w) + "x" + std::to_string(c.usable.h) + "+" +
                                 std::to_string(c.usable.x) + "+" + std::to_string(c.usable.y);
        EXPECT_EQ(r.x, c.expected.x) << area;
        EXPECT_EQ(r.y, c.expected.y) << area;
        EXPECT_EQ(r.w, c.expected.w) << area;
        EXPECT_EQ(r.h, c.expected.h) << area;
    }
}

// Each target pixel shows the picture pixel it lies over; nothing outside
// the rectangle is touched, whatever the area's row padding.
TEST(WindowPicture, ScalesNearestNeighbourIntoTheRectangleOnly) {
    std::vector<uint32_t> picture(320 * 200);
    for (uint32_t i = 0; i < picture.size(); ++i) picture[i] = i + 1;
    constexpr int kAreaW = 700, kAreaH = 500, kPitch = kAreaW * 4 + 12;
    std::vector<uint8_t> area(static_cast<size_t>(kPitch) * kAreaH, 0xEE);
    const PictureRect r{30, 10, 640, 480};
    scale_picture(picture.data(), area.data(), kPitch, r);
    auto at = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, area.data() + y * kPitch + x * 4, 4);
        return v;
    };
    for (int y = 0; y < kAreaH; ++y) {
        for (int x = 0; x < kAreaW; ++x) {
            const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
            const uint32_t want = inside ? picture[((y - r.y) * 200 / r.h) * 320 + (x - r.x) / 2] : 0xEEEEEEEEu;
            ASSERT_EQ(at(x, y), want) << x << "," << y;
        }
    }
    EXPECT_EQ(at(r.x, r.y + 2), picture[0]);            // rows 0..2 of the target show row 0
    EXPECT_EQ(at(r.x, r.y + 3), picture[320]);          // 480 / 200 = 2.4 target rows per row
    EXPECT_EQ(at(r.x + 639, r.y + 479), picture.back());
}

}  // namespace
