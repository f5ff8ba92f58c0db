// Pixels, lines, polygons, discs and rectangles on the frame buffer.
#include "video/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "frame_pixels.h"
#include "video/frame_buffer.h"

namespace {

using Pixel = std::pair<int, int>;  // (x, y)

class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(alloc_frame_buffer());
        clear_frame(0);
    }
    void TearDown() override { free_frame_buffer(); }

    static std::set<Pixel> painted() {
        std::set<Pixel> out;
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x)
                if (frame_buffer[y * kScreenWidth + x]) out.insert({x, y});
        return out;
    }
    static int count_painted() { return static_cast<int>(painted().size()); }
};

TEST_F(DrawTest, ClearFrameUsesLowByteOfColour) {
    clear_frame(0x1A5);
    for (int i = 0; i < kFrameBytes; ++i) ASSERT_EQ(frame_buffer[i], 0xA5) << i;
}

TEST_F(DrawTest, PutAndGetPixelClipToScreen) {
    struct Case {
        int x, y;
        bool inside;
    };
    const Case cases[] = {
        {0, 0, true},      {319, 199, true},  {319, 0, true},   {0, 199, true},
        {320, 0, false},   {-1, 5, false},    {0, 200, false},  {5, -1, false},
        {-320, 1, false},  {1, 64000, false}, {640, -1, false},
    };
    for (const Case& c : cases) {
        clear_frame(0);
        put_pixel(c.x, c.y, 0x107);
        if (c.inside) {
            EXPECT_EQ(painted(), (std::set<Pixel>{{c.x, c.y}})) << c.x << "," << c.y;
            EXPECT_EQ(get_pixel(c.x, c.y), 7);
        } else {
            EXPECT_EQ(count_painted(), 0) << c.x << "," << c.y;
        }
    }
    // Off-screen reads give 0 even when the neighbouring byte in memory is set.
    clear_frame(9);
    EXPECT_EQ(get_pixel(320, 0), 0);
    EXPECT_EQ(get_pixel(-1, 1), 0);
    EXPECT_EQ(get_pixel(0, 200), 0);
    EXPECT_EQ(get_pixel(0, -1), 0);
}

TEST_F(DrawTest, OutcodeBits) {
    EXPECT_EQ(outcode(0, 0), 0u);
    EXPECT_EQ(outcode(319, 199), 0u);
    EXPECT_EQ(outcode(-1, 100), 1u);
    EXPECT_EQ(outcode(320, 100), 2u);
    EXPECT_EQ(outcode(100, 200), 4u);
    EXPECT_EQ(outcode(100, -1), 8u);
    EXPECT_EQ(outcode(-1, -1), 9u);
    EXPECT_EQ(outcode(320, 200), 6u);
}

TEST_F(DrawTest, HorizontalLineAcrossTheScreenFillsTheRow) {
    draw_line(-10, 100, 330, 100, 3);
    std::set<Pixel> want;
    for (int x = 0; x < kScreenWidth; ++x) want.insert({x, 100});
    EXPECT_EQ(painted(), want);
}

TEST_F(DrawTest, LineCasesPaintExactlyTheseEnds) {
    struct Case {
        int x0, y0, x1, y1;
        std::vector<Pixel> set_pixels;    // must be painted
        std::vector<Pixel> clear_pixels;  // must stay empty
        int count;                        // pixels painted in all
    };
    const Case cases[] = {
        // A single point.
        {10, 10, 10, 10, {{10, 10}}, {}, 1},
        // Entirely above, left of, below the screen.
        {-50, -5, 400, -1, {}, {}, 0},
        {-5, -50, -1, 400, {}, {}, 0},
        {10, 200, 300, 250, {}, {}, 0},
        // Slope 1 entering from the left: the crossing is (0, 5).
        {-5, 0, 5, 10, {{0, 5}, {5, 10}}, {}, 6},
        // Both ends outside on opposite corners; clipping truncates toward
        // zero from whichever end is clipped, so the two directions differ.
        {0, 0, 639, 399, {{0, 0}, {318, 199}}, {{319, 199}}, 319},
        {639, 399, 0, 0, {{0, 0}, {319, 199}}, {{318, 199}}, 320},
        // A vertical line through the screen.
        {7, -100, 7, 1000, {{7, 0}, {7, 199}}, {}, 200},
    };
    for (const Case& c : cases) {
        clear_frame(0);
        draw_line(c.x0, c.y0, c.x1, c.y1, 1);
        const std::set<Pixel> got = painted();
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
        for (const Pixel& p : c.set_pixels) {
            EXPECT_TRUE(got.count(p)) << "misses " << p.first << "," << p.second;
        }
        for (const Pixel& p : c.clear_pixels) {
            EXPECT_FALSE(got.count(p)) << "paints " << p.first << "," << p.second;
        }
        EXPECT_EQ(static_cast<int>(got.size()), c.count);
    }
}

// Distance from pixel centre to the segment, in pixels.
double distance_to_segment(double px, double py, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0;
    t = std::fmax(0, std::fmin(1, t));
    return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

TEST_F(DrawTest, RandomLinesStayOnTheirSegment) {
    std::mt19937 rng(12345);
    for (int n = 0; n < 3000; ++n) {
        // Mostly near the screen, sometimes very far away.
        const int spread = (n % 10 == 0) ? 20000000 : 600;
        std::uniform_int_distribution<int> coord(-spread, spread);
        const int x0 = coord(rng) + 160, y0 = coord(rng) + 100;
        const int x1 = coord(rng) + 160, y1 = coord(rng) + 100;
        clear_frame(0);
        draw_line(x0, y0, x1, y1, 1);
        const std::set<Pixel> got = painted();
        // Each clip truncates its crossing by less than a pixel; a
        // tolerance of 2 pixels still catches lines drawn in the wrong place.
        for (const Pixel& p : got) {
            ASSERT_LE(distance_to_segment(p.first, p.second, x0, y0, x1, y1), 2.0)
                << x0 << "," << y0 << " -> " << x1 << "," << y1;
        }
        const bool inside = outcode(x0, y0) == 0 && outcode(x1, y1) == 0;
        if (inside) {
            ASSERT_TRUE(got.count({x0, y0}));
            ASSERT_TRUE(got.count({x1, y1}));
            ASSERT_EQ(static_cast<int>(got.size()), std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1);
        }
    }
}

TEST_F(DrawTest, PolygonSquareIsHalfOpen) {
    const ScreenPoint square[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    fill_polygon(square, 4, 5);
    std::set<Pixel> want;
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) want.insert({x, y});
    EXPECT_EQ(painted(), want);
    EXPECT_EQ(pixel(15, 15), 5);
}

TEST_F(DrawTest, PolygonTooFewPointsDrawsNothing) {
    const ScreenPoint pts[] = {{10, 10}, {200, 150}, {10, 150}};
    fill_polygon(pts, 2, 5);
    fill_polygon(pts, 1, 5);
    fill_polygon(pts, 0, 5);
    EXPECT_EQ(count_painted(), 0);
}

TEST_F(DrawTest, PolygonVerticesCountByHalfOpenRows) {
    // A diamond: the top vertex counts twice (empty row 0), the side vertices
    // once, the bottom one not at all. Row y covers [|y-10|, 20-|y-10|).
    const ScreenPoint diamond[] = {{10, 0}, {20, 10}, {10, 20}, {0, 10}};
    fill_polygon(diamond, 4, 1);
    std::set<Pixel> want;
    for (int y = 0; y <= 20; ++y) {
        const int d = std::abs(y - 10);
        for (int x = d; x < 20 - d; ++x) want.insert({x, y});
    }
    EXPECT_EQ(painted(), want);
}

TEST_F(DrawTest, PolygonClipsToScreen) {
    struct Case {
        std::vector<ScreenPoint> points;
        int x_first, x_last, y_first, y_last;  // painted block, inclusive
    };
    const Case cases[] = {
        // Past the right edge: the span stops one short of the last column.
        {{{300, 50}, {400, 50}, {400, 60}, {300, 60}}, 300, 318, 50, 59},
        // Left of and above the screen.
        {{{-50, -30}, {30, -30}, {30, 20}, {-50, 20}}, 0, 29, 0, 19},
        // Covering the whole screen and more.
        {{{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}}, 0, 318, 0, 199},
    };
    for (const Case& c : cases) {
        clear_frame(0);
        fill_polygon(c.points.data(), static_cast<int32_t>(c.points.size()), 2);
        std::set<Pixel> want;
        for (int y = c.y_first; y <= c.y_last; ++y)
            for (int x = c.x_first; x <= c.x_last; ++x) want.insert({x, y});
        EXPECT_EQ(painted(), want) << c.points[0].x << "," << c.points[0].y;
    }
}

TEST_F(DrawTest, PolygonEvenOddLeavesTheHoleOfAStar) {
    // A pentagram: the central pentagon is crossed by two edges on each side
    // and stays empty under the even-odd rule; the points are filled.
    std::vector<ScreenPoint> star;
    for (int k = 0; k < 5; ++k) {
        const double a = -M_PI / 2 + k * 4 * M_PI / 5;
        star.push_back({static_cast<int32_t>(160 + 80 * std::cos(a)),
                        static_cast<int32_t>(100 + 80 * std::sin(a))});
    }
    fill_polygon(star.data(), 5, 1);
    EXPECT_EQ(pixel(160, 100), 0);   // centre
    EXPECT_EQ(pixel(160, 40), 1);    // inside the top point
    EXPECT_EQ(pixel(160, 10), 0);    // above the top vertex at y = 20
}

TEST_F(DrawTest, PolygonVertexLimit) {
    // A regular polygon of many vertices around (160, 100), radius 90.
    auto ring = [](int n) {
        std::vector<ScreenPoint> pts;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * M_PI * k / n;
            pts.push_back({static_cast<int32_t>(160 + 90 * std::cos(a)),
                           static_cast<int32_t>(100 + 90 * std::sin(a))});
        }
        return pts;
    };
    std::vector<ScreenPoint> most = ring(kMaxPolygonPoints);
    fill_polygon(most.data(), kMaxPolygonPoints, 1);
    EXPECT_EQ(pixel(160, 100), 1);
    // One more vertex than the crossing list holds is refused.
    clear_frame(0);
    std::vector<ScreenPoint> too_many = ring(kMaxPolygonPoints + 1);
    fill_polygon(too_many.data(), kMaxPolygonPoints + 1, 1);
    EXPECT_EQ(count_painted(), 0);
}

// Half widths of the rows of a radius 5 disc, for |dy| = 0..5.
constexpr int kDisc5HalfWidth[] = {5, 5, 5, 4, 3, 2};

TEST_F(DrawTest, DiscShapes) {
    fill_disc(100, 100, 0, 4);
    EXPECT_EQ(painted(), (std::set<Pixel>{{100, 100}}));

    clear_frame(0);
    fill_disc(100, 100, 1, 4);
    EXPECT_EQ(painted(), (std::set<Pixel>{{100, 100}, {99, 100}, {101, 100}, {100, 99}, {100, 101}}));

    clear_frame(0);
    fill_disc(100, 100, 5, 4);
    std::set<Pixel> want;
    for (int dy = -5; dy <= 5; ++dy) {
        const int h = kDisc5HalfWidth[std::abs(dy)];
        for (int dx = -h; dx <= h; ++dx) want.insert({100 + dx, 100 + dy});
    }
    EXPECT_EQ(painted(), want);
}

TEST_F(DrawTest, DiscsAtTheCornersKeepOnlyTheVisibleQuarter) {
    struct Case {
        int cx, cy;
    };
    const Case corners[] = {{0, 0}, {319, 0}, {0, 199}, {319, 199}, {-3, 100}, {100, 202}};
    for (const Case& c : corners) {
        clear_frame(0);
        fill_disc(c.cx, c.cy, 5, 4);
        std::set<Pixel> want;
        for (int dy = -5; dy <= 5; ++dy) {
            const int h = kDisc5HalfWidth[std::abs(dy)];
            for (int dx = -h; dx <= h; ++dx) {
                const int x = c.cx + dx, y = c.cy + dy;
                if (x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight) want.insert({x, y});
            }
        }
        EXPECT_EQ(painted(), want) << c.cx << "," << c.cy;
    }
    clear_frame(0);
    fill_disc(-100, -100, 5, 4);
    fill_disc(1000, 50, 30, 4);
    EXPECT_EQ(count_painted(), 0);
}

TEST_F(DrawTest, CircleOutlineIsEightfoldAndClipped) {
    // Midpoint steps for r = 5: (0,5), (1,5), (2,5), (3,4) and their mirrors.
    const Pixel octant[] = {{0, 5}, {1, 5}, {2, 5}, {3, 4}};
    auto expected = [&](int cx, int cy) {
        std::set<Pixel> want;
        for (const Pixel& p : octant) {
            for (int sx : {-1, 1})
                for (int sy : {-1, 1})
                    for (bool swap : {false, true}) {
                        int dx = sx * p.first, dy = sy * p.second;
                        if (swap) std::swap(dx, dy);
                        const int x = cx + dx, y = cy + dy;
                        if (x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight)
                            want.insert({x, y});
                    }
        }
        return want;
    };
    draw_circle(100, 100, 5, 6);
    EXPECT_EQ(painted(), expected(100, 100));
    EXPECT_EQ(count_painted(), 28);
    clear_frame(0);
    draw_circle(318, 1, 5, 6);
    EXPECT_EQ(painted(), expected(318, 1));
}

TEST_F(DrawTest, FillRectTakesCornersInAnyOrderAndClips) {
    struct Case {
        int x0, y0, x1, y1;
        int x_first, x_last, y_first, y_last;  // -1: nothing
    };
    const Case cases[] = {
        {5, 6, 7, 9, 5, 7, 6, 9},
        {7, 9, 5, 6, 5, 7, 6, 9},
        {330, -5, 310, 3, 310, 319, 0, 3},
        {-10, 195, 2, 250, 0, 2, 195, 199},
        {320, 10, 400, 20, -1, -1, -1, -1},
        {3, 3, 3, 3, 3, 3, 3, 3},
    };
    for (const Case& c : cases) {
        clear_frame(0);
        fill_rect(c.x0, c.y0, c.x1, c.y1, 8);
        std::set<Pixel> want;
        if (c.x_first >= 0)
            for (int y = c.y_first; y <= c.y_last; ++y)
                for (int x = c.x_first; x <= c.x_last; ++x) want.insert({x, y});
        EXPECT_EQ(painted(), want) << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1;
    }
}

TEST_F(DrawTest, RectOutlineAndClosedPolyline) {
    draw_rect(5, 5, 9, 8, 1);
    std::set<Pixel> want;
    for (int x = 5; x <= 9; ++x) want.insert({x, 5}), want.insert({x, 8});
    for (int y = 5; y <= 8; ++y) want.insert({5, y}), want.insert({9, y});
    EXPECT_EQ(painted(), want);

    // The polyline closes back to its first point.
    clear_frame(0);
    const ScreenPoint tri[] = {{10, 10}, {30, 10}, {10, 30}};
    draw_polyline(tri, 3, 1);
    for (int y = 10; y <= 30; ++y) EXPECT_EQ(pixel(10, y), 1) << y;
    for (int x = 10; x <= 30; ++x) EXPECT_EQ(pixel(x, 10), 1) << x;
    EXPECT_EQ(pixel(20, 20), 1);
    EXPECT_EQ(pixel(15, 15), 0);

    clear_frame(0);
    draw_polyline(tri, 1, 1);
    EXPECT_EQ(count_painted(), 0);
}

}  // namespace
