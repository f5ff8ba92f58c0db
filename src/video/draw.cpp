// Pixels, lines, polygons and discs on frame_buffer.
#include "video/draw.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "video/frame_buffer.h"

namespace {

// Writes palette indices straight into frame_buffer, one byte per pixel, row after row. Each
// primitive clips in its own way before it reaches pixel_address, which checks nothing: single
// pixels are tested one by one, lines have their endpoints moved onto the screen, and filled
// shapes cut each row's span before a memset. Outlines are built from draw_line or put_pixel, so
// they inherit that clipping. The polygon fill is the one primitive with state outside its own
// frame, the crossings list, which it refills for each scan line.
struct DrawState {
    // Crossings of the current scan line with the polygon's edges.
    int32_t crossings[kMaxPolygonPoints];
};

// Shared by all calls of fill_polygon, so two threads must not fill polygons at the same time.
DrawState draw_state;

// Callers must have clipped x and y already: a column past the right edge would land in the next
// row, a row outside the screen outside the buffer.
inline uint8_t* pixel_address(int32_t x, int32_t y) {
    return frame_buffer + y * kScreenWidth + x;
}

inline bool on_screen(int32_t x, int32_t y) {
    return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
}

// a + b * c / d in 64 bits: the same as 32-bit arithmetic wherever that does
// not overflow, and still right for lines with far-away endpoints.
inline int32_t offset_along(int32_t a, int64_t b, int64_t c, int64_t d) {
    // Multiplying before dividing keeps the fraction until the end, where it is cut towards zero:
    // 7 * 2 / 4 adds 3. d must not be 0.
    return static_cast<int32_t>(a + b * c / d);
}

// Fills a horizontal span of `width` pixels from column `start` of `row`,
// clipped to the screen.
void fill_span(int32_t row, int32_t start, int32_t width, uint8_t colour) {
    if (row < 0 || row >= kScreenHeight) return;
    if (start < 0) {
        // A negative start shortens the span by the hidden part: start -3 with width 10 becomes
        // start 0 with width 7.
        width += start;
        start = 0;
    }
    if (start + width > kScreenWidth) width = kScreenWidth - start;
    if (width <= 0) return;
    std::memset(pixel_address(start, row), colour, static_cast<size_t>(width));
}

}  // namespace

void clear_frame(int32_t colour) {
    std::memset(frame_buffer, static_cast<uint8_t>(colour), kFrameBytes);
}

void put_pixel(int32_t x, int32_t y, int32_t colour) {
    if (on_screen(x, y)) *pixel_address(x, y) = static_cast<uint8_t>(colour);
}

uint8_t get_pixel(int32_t x, int32_t y) {
    return on_screen(x, y) ? *pixel_address(x, y) : 0;
}

// At most one bit per axis is set, so a corner region combines two: (-5, -5) gives 1 | 8 = 9. Zero
// means on screen.
uint32_t outcode(int32_t x, int32_t y) {
    uint32_t code = 0;
    if (x < 0) code |= 1;
    if (x >= kScreenWidth) code |= 2;
    if (y >= kScreenHeight) code |= 4;
    if (y < 0) code |= 8;
    return code;
}

void draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour) {
    uint32_t o0 = outcode(x0, y0);
    uint32_t o1 = outcode(x1, y1);
    while (o0 | o1) {
        // A shared bit means both endpoints lie beyond the same edge, so no part of the line can
        // be visible.
        if (o0 & o1) return;
        const uint32_t o = o0 ? o0 : o1;
        const int64_t dx = int64_t{x1} - x0;
        const int64_t dy = int64_t{y1} - y0;
        int32_t x;
        int32_t y;
        // The endpoint moves along the line to the edge it violates. The other endpoint lacks that
        // bit, so the divisor, dy here and dx for the side edges, cannot be 0. From (-10, 0) to
        // (10, 20), the left edge gives y = 0 + 10 * 20 / 20 = 10 at x = 0.
        if (o & 4) {
            x = offset_along(x0, kScreenHeight - 1 - int64_t{y0}, dx, dy);
            y = kScreenHeight - 1;
        } else if (o & 8) {
            x = offset_along(x0, -int64_t{y0}, dx, dy);
            y = 0;
        } else if (o & 2) {
            y = offset_along(y0, kScreenWidth - 1 - int64_t{x0}, dy, dx);
            x = kScreenWidth - 1;
        } else {
            y = offset_along(y0, -int64_t{x0}, dy, dx);
            x = 0;
        }
        if (o == o0) {
            x0 = x;
            y0 = y;
            o0 = outcode(x0, y0);
        } else {
            x1 = x;
            y1 = y;
            o1 = outcode(x1, y1);
        }
    }

    const uint8_t c = static_cast<uint8_t>(colour);
    const int32_t adx = std::abs(x1 - x0);
    const int32_t ady = std::abs(y1 - y0);
    const int32_t sx = x0 < x1 ? 1 : -1;
    const int32_t sy = y0 < y1 ? 1 : -1;
    // From here both endpoints are on screen and the steps stay between them, so pixels are
    // written unchecked. err weighs x steps against y steps; (0, 0) to (3, 1) starts at 2 and
    // draws (0, 0), (1, 0), (2, 1), (3, 1).
    int32_t err = adx - ady;
    for (;;) {
        *pixel_address(x0, y0) = c;
        if (x0 == x1 && y0 == y1) return;
        // Both tests use this one copy, taken before err changes, so that a single pass can step
        // in x and y together for a diagonal move.
        const int32_t e2 = 2 * err;
        if (e2 > -ady) {
            err -= ady;
            x0 += sx;
        }
        if (e2 < adx) {
            err += adx;
            y0 += sy;
        }
    }
}

void fill_polygon(const ScreenPoint* points, int32_t count, int32_t colour) {
    if (count < 3 || count > kMaxPolygonPoints) return;
    int32_t ymin = points[0].y;
    int32_t ymax = points[0].y;
    for (int32_t k = 1; k < count; ++k) {
        if (points[k].y < ymin) ymin = points[k].y;
        if (points[k].y > ymax) ymax = points[k].y;
    }
    if (ymin < 0) ymin = 0;
    if (ymax > kScreenHeight - 1) ymax = kScreenHeight - 1;

    const uint8_t c = static_cast<uint8_t>(colour);
    int32_t* crossings = draw_state.crossings;
    for (int32_t y = ymin; y <= ymax; ++y) {
        int32_t found = 0;
        for (int32_t k = 0; k < count; ++k) {
            const ScreenPoint& a = points[k];
            const ScreenPoint& b = points[k + 1 == count ? 0 : k + 1];
            // An edge owns its upper end but not its lower one, so a vertex where the outline
            // passes downwards counts once and crossings come in pairs. Horizontal edges match
            // neither test, which also keeps the divisor from being 0. A square from (10, 10) to
            // (20, 20) fills rows and columns 10 to 19.
            if ((a.y <= y && y < b.y) || (b.y <= y && y < a.y)) {
                crossings[found++] =
                    offset_along(a.x, int64_t{y} - a.y, int64_t{b.x} - a.x, int64_t{b.y} - a.y);
            }
        }
        // Edges are met in vertex order, so an insertion sort puts the crossings from left to
        // right before they are paired into spans.
        for (int32_t k = 1; k < found; ++k) {
            const int32_t value = crossings[k];
            int32_t m = k;
            for (; m > 0 && crossings[m - 1] > value; --m) crossings[m] = crossings[m - 1];
            crossings[m] = value;
        }
        for (int32_t m = 0; m + 1 < found; m += 2) {
            int32_t left = crossings[m];
            int32_t right = crossings[m + 1];
            if (left < 0) left = 0;
            // The span stops one short of the last column when it reaches
            // past the right edge.
            if (right >= kScreenWidth) right = kScreenWidth - 1;
            if (right - left > 0) {
                std::memset(pixel_address(left, y), c, static_cast<size_t>(right - left));
            }
        }
    }
}

void fill_disc(int32_t cx, int32_t cy, int32_t r, int32_t colour) {
    const uint8_t c = static_cast<uint8_t>(colour);
    int32_t x = 0;
    int32_t y = r;
    // The error term decides when y shrinks as x grows, and each pass fills four rows by symmetry.
    // Radius 2 starts at d = -1 and gives rows 3, 5, 5, 5 and 3 pixels wide. Radius 0 fills one
    // pixel, a negative radius nothing.
    int32_t d = 3 - 2 * r;
    while (x <= y) {
        fill_span(cy - y, cx - x, 2 * x + 1, c);
        fill_span(cy + y, cx - x, 2 * x + 1, c);
        fill_span(cy - x, cx - y, 2 * y + 1, c);
        fill_span(cy + x, cx - y, 2 * y + 1, c);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            y -= 1;
        }
        x += 1;
    }
}

void draw_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour) {
    draw_line(x0, y0, x1, y0, colour);
    draw_line(x1, y0, x1, y1, colour);
    draw_line(x1, y1, x0, y1, colour);
    draw_line(x0, y1, x0, y0, colour);
}

void fill_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour) {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > kScreenWidth - 1) x1 = kScreenWidth - 1;
    if (y1 > kScreenHeight - 1) y1 = kScreenHeight - 1;
    // After clipping, a rectangle wholly off screen has its corners crossed: columns 330 to 340
    // become 330 to 319.
    if (x0 > x1 || y0 > y1) return;
    for (int32_t y = y0; y <= y1; ++y) {
        std::memset(pixel_address(x0, y), static_cast<uint8_t>(colour),
                    static_cast<size_t>(x1 - x0 + 1));
    }
}

void draw_polyline(const ScreenPoint* points, int32_t count, int32_t colour) {
    if (count < 2) return;
    for (int32_t k = 0; k < count; ++k) {
        const ScreenPoint& a = points[k];
        // The last point joins back to the first, so two points give the same segment once in each
        // direction.
        const ScreenPoint& b = points[k + 1 == count ? 0 : k + 1];
        draw_line(a.x, a.y, b.x, b.y, colour);
    }
}

// Steps exactly as fill_disc does, so its pixels are the ends of that disc's spans. put_pixel
// clips each one, which lets a circle hang over an edge.
void draw_circle(int32_t cx, int32_t cy, int32_t r, int32_t colour) {
    int32_t x = 0;
    int32_t y = r;
    int32_t d = 3 - 2 * r;
    while (x <= y) {
        put_pixel(cx + x, cy + y, colour);
        put_pixel(cx - x, cy + y, colour);
        put_pixel(cx + x, cy - y, colour);
        put_pixel(cx - x, cy - y, colour);
        put_pixel(cx + y, cy + x, colour);
        put_pixel(cx - y, cy + x, colour);
        put_pixel(cx + y, cy - x, colour);
        put_pixel(cx - y, cy - x, colour);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            y -= 1;
        }
        x += 1;
    }
}
