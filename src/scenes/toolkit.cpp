// The scenes' common stock: their allocator, random numbers, palette builders, letter masks
// and the rotated, scaled letter drawer.
#include "scenes/toolkit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "video/draw.h"
#include "video/font.h"

namespace {

// Gives the scenes memory, repeatable random numbers, palette ramps, letters drawn at any size and
// angle, and black or faded openings. build_letter_masks turns a word into texel masks, and must
// have run before draw_letter draws from the set. For a letter, prepare_scan maps the screen to
// mask coordinates in 16.16 fixed point, clip_range cuts runs of pixels down to those that meet
// the mask, and one of three scans writes palette indices into frame_buffer. Colours are handled
// apart from this, by the gradient builders and show_phase_palette.
SceneAllocator scene_allocator = nullptr;

}  // namespace

void set_scene_allocator(SceneAllocator allocator) { scene_allocator = allocator; }

void* scene_allocate(std::size_t bytes) {
    // The result can be null, so the caller has to test it.
    return scene_allocator ? scene_allocator(bytes) : std::malloc(bytes);
}

uint32_t rand_below(SceneRandom& random, uint32_t n) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
    random.rand_state = random.rand_state * LCG_MULTIPLIER + LCG_INCREMENT;
    // The upper 16 bits are used because the low bits of such a generator repeat after short
    // periods. n must not be 0, and results never exceed 65535; n = 21 gives 0 to 20.
    return (random.rand_state >> 16) % n;
}

void palette_gradient(Palette& palette, int32_t first, int32_t count, int32_t r0, int32_t g0,
                      int32_t b0, int32_t r1, int32_t g1, int32_t b1) {
    // Dividing by count - 1 makes the last entry hit the end colour exactly, and means count must
    // be at least 2. From 60 to 20 over 16 entries, entry 1 is 60 - 40 / 15 = 58 and entry 15 is
    // 20.
    const int32_t last = count - 1;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* entry = palette.data() + (first + i) * 3;
        entry[0] = static_cast<uint8_t>(r0 + i * (r1 - r0) / last);
        entry[1] = static_cast<uint8_t>(g0 + i * (g1 - g0) / last);
        entry[2] = static_cast<uint8_t>(b0 + i * (b1 - b0) / last);
    }
}

void build_warm_ramp(Palette& palette) {
    palette.fill(0);
    int32_t j = 0;
    // i only rises, so j moves forward through the keys and never starts over. The keys have to
    // reach index 127 for the search to stop inside the table.
    for (int32_t i = 1; i <= 127; ++i) {
        while (i > WARM_RAMP_KEYS[j + 1].index) ++j;
        const WarmRampKey& from = WARM_RAMP_KEYS[j];
        const WarmRampKey& to = WARM_RAMP_KEYS[j + 1];
        // Position between the two keys in 256ths: halfway gives 128, and an entry on the upper
        // key gives 256, its exact colour.
        const int32_t t = (i - from.index) * 256 / (to.index - from.index);
        uint8_t* entry = palette.data() + i * 3;
        entry[0] = static_cast<uint8_t>(from.red + t * (to.red - from.red) / 256);
        entry[1] = static_cast<uint8_t>(from.green + t * (to.green - from.green) / 256);
        entry[2] = static_cast<uint8_t>(from.blue + t * (to.blue - from.blue) / 256);
    }
}

void build_letter_masks(LetterMaskSet& set) {
    build_font_tall();
    std::memset(set.masks, 0, sizeof set.masks);
    for (int32_t l = 0; l < set.letter_count; ++l) {
        // The cast keeps character codes above 127 from becoming negative.
        const uint8_t* rows = glyph_rows(*font_tall, static_cast<uint8_t>(set.word[l]));
        // A character without a glyph keeps its zeroed mask, and draw_letter then draws nothing
        // for it.
        if (!rows) continue;
        // Each glyph pixel becomes 2 x 2 texels; bit 7 of a row is its leftmost pixel.
        uint8_t* mask = set.masks + l * MASK_BYTES;
        for (int32_t j = 0; j < MASK_SIZE; ++j) {
            const uint8_t bits = rows[j / 2];
            for (int32_t k = 0; k < 16; ++k) {
                mask[j * MASK_SIZE + MASK_GLYPH_COLUMN + k] = (bits >> (7 - k / 2)) & 1;
            }
        }
    }
    // The masks hold their own copy of the pixels, so the font is not needed after this.
    free_font(&font_tall);
    set.ready = 1;
}

int32_t mask_edge_texel(const LetterMaskSet& set, int32_t letter, int32_t col, int32_t row) {
    // Texels on the mask's border count as edges. Leaving here also keeps the four neighbour reads
    // below inside the mask. The texel itself is not tested, so callers check first that it is
    // set.
    if (col <= 0 || row <= 0 || col >= MASK_SIZE - 1 || row >= MASK_SIZE - 1) return 1;
    const uint8_t* texel = set.masks + letter * MASK_BYTES + row * MASK_SIZE + col;
    const bool inside = texel[-1] && texel[1] && texel[-MASK_SIZE] && texel[MASK_SIZE];
    return inside ? 0 : 1;
}

namespace {

// The indices i in 0 .. count - 1 with 0 <= s + i * step < l narrow
// [first, end), computed in Int.
template <class Int>
void clip_offsets(Int s, Int step, Int l, Int count, int32_t& first, int32_t& end) {
    // e becomes the first index inside the range and f the one after the last, both found by
    // division instead of stepping.
    Int e = 0;
    Int f = 0;
    if (step == 0) {
        // Without a step all indices share one value: either the whole run is kept or f stays 0
        // and the run is empty.
        if (s >= 0 && s < l) f = count;
    } else if (step > 0) {
        // Both divisions round up. With s = -10, step = 4 and l = 32, e is 13 / 4 = 3 (value 2)
        // and f is 45 / 4 = 11, as index 10 gives 30 and index 11 gives 34.
        e = s < 0 ? (step - s - 1) / step : 0;
        f = l - s > 0 ? (l - s + step - 1) / step : 0;
    } else {
        const Int m = -step;
        // Going down, the upper limit is met first. With s = 40, step = -4 and l = 32, e is 3
        // (value 28) and f is 11, since index 10 gives 0.
        e = s >= l ? (s - l) / m + 1 : 0;
        f = s >= 0 ? s / m + 1 : 0;
    }
    if (e < 0) e = 0;
    if (f > count) f = count;
    // first only rises and end only falls, so several calls leave the overlap of their ranges;
    // first >= end means empty. In 64 bits e can exceed an int32_t, and the cap keeps such a run
    // empty instead of letting it wrap.
    if (e > first) first = static_cast<int32_t>(std::min<int64_t>(e, std::numeric_limits<int32_t>::max()));
    if (f < end) end = static_cast<int32_t>(f);
}

// The indices i in 0 .. count - 1 with lo <= start + i * step < hi narrow
// [first, end). Texel coordinates are small, so 32-bit division serves;
// starts near the ends of the 32-bit range take 64 bits.
void clip_range(int32_t start, int32_t step, int32_t lo, int32_t hi, int32_t count, int32_t& first,
                int32_t& end) {
    // The largest sum in clip_offsets joins three such values, so it stays below 3 * 2^29 and fits
    // in 32 signed bits.
    constexpr int64_t kSmall = int64_t{1} << 29;
    const int64_t s = int64_t{start} - lo;
    const int64_t l = int64_t{hi} - lo;
    if (s > -kSmall && s < kSmall && l > -kSmall && l < kSmall && step > -kSmall && step < kSmall) {
        clip_offsets<int32_t>(static_cast<int32_t>(s), step, static_cast<int32_t>(l), count, first, end);
    } else {
        clip_offsets<int64_t>(s, step, l, count, first, end);
    }
}

}  // namespace

void clip_span(int32_t start, int32_t step, int32_t limit, int32_t count, int32_t& first,
               int32_t& end) {
    clip_range(start, step, 0, limit, count, first, end);
}

namespace {

// Texel coordinates step modulo 2^32, as 32-bit registers would.
inline int32_t wrap_add(int32_t a, int32_t b) {
    // Signed overflow is undefined in C++, so the sum is made in unsigned numbers, where wrapping
    // is defined.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Truncates toward zero, then keeps the low 32 bits.
inline int32_t wrap_trunc(double v) {
    // Going through 64 bits matters: converting a double straight to a 32-bit type that cannot
    // hold it is undefined.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v)));
}

// The smallest box of texels holding every set texel of a mask, in 16.16
// coordinates: [u_lo, u_hi) x [v_lo, v_hi). Pixels that map outside it meet
// only empty texels, so the scan skips them without changing what it writes.
struct TexelBox {
    int32_t u_lo, u_hi, v_lo, v_hi;
};

bool find_texel_box(const uint8_t* mask, TexelBox& box) {
    // A row is handled as four words of eight texels, which ties this function to a MASK_SIZE of
    // 32. ORing the rows together leaves a nonzero byte for each column in use.
    uint64_t columns[MASK_SIZE / 8] = {};
    int32_t row_first = MASK_SIZE;
    int32_t row_end = 0;
    for (int32_t row = 0; row < MASK_SIZE; ++row) {
        uint64_t words[MASK_SIZE / 8];
        std::memcpy(words, mask + row * MASK_SIZE, sizeof words);
        const uint64_t any = words[0] | words[1] | words[2] | words[3];
        if (!any) continue;
        if (row_first == MASK_SIZE) row_first = row;
        row_end = row + 1;
        for (int32_t k = 0; k < MASK_SIZE / 8; ++k) columns[k] |= words[k];
    }
    // An empty mask must leave here, as the column searches below stop only at a set column.
    if (row_end == 0) return false;
    uint8_t column_any[MASK_SIZE];
    std::memcpy(column_any, columns, sizeof column_any);
    int32_t col_first = 0;
    while (!column_any[col_first]) ++col_first;
    int32_t col_end = MASK_SIZE;
    while (!column_any[col_end - 1]) --col_end;
    // The ends are exclusive: columns 8 to 23 give u from 8 << 16 up to, but not including, 24 <<
    // 16.
    box = {col_first << 16, col_end << 16, row_first << 16, row_end << 16};
    return true;
}

// Everything draw_letter derives from its arguments before the scan.
struct LetterScan {
    // Points into the LetterMaskSet, which must outlive the scan.
    const uint8_t* mask;
    TexelBox box;
    // u runs along the mask's columns and v down its rows; du_dx is the change in u for one pixel
    // to the right, du_dy for one pixel down.
    int32_t du_dx, du_dy, dv_dx, dv_dy;
    // Screen rectangle to scan, with x1 and y1 included.
    int32_t x0, y0, x1, y1;
    int32_t u_start, v_start;
    uint8_t colour[MASK_SIZE];
};

bool prepare_scan(const LetterMaskSet& set, int32_t letter, float cx, float cy, float sx, float sy,
                  float angle, int32_t base, int32_t step, LetterScan& scan) {
    // Written as a negated comparison so that a size that is not a number is refused too.
    if (!set.ready || !(sx >= 1.0f) || !(sy >= 1.0f)) return false;

    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // The 32 texels are spread over sx pixels: at size 64 and angle 0, du_dx is 32768, half a
    // texel per pixel.
    scan.du_dx = static_cast<int32_t>(c * 65536.0f * 32.0f / sx);
    scan.du_dy = static_cast<int32_t>(s * 65536.0f * 32.0f / sx);
    scan.dv_dx = static_cast<int32_t>(s * -65536.0f * 32.0f / sy);
    scan.dv_dy = static_cast<int32_t>(c * 65536.0f * 32.0f / sy);

    // The radius depends on the larger size and not on the angle, so one square serves every
    // rotation.
    const float r = std::max(sx, sy) * LETTER_BOUND_FACTOR + 1.0f;
    scan.x0 = std::max(static_cast<int32_t>(cx - r), 0);
    scan.x1 = std::min(static_cast<int32_t>(cx + r), kScreenWidth - 1);
    scan.y0 = std::max(static_cast<int32_t>(cy - r), 0);
    scan.y1 = std::min(static_cast<int32_t>(cy + r), kScreenHeight - 1);
    // The rectangle is empty when the letter lies wholly off the screen.
    if (scan.x0 > scan.x1 || scan.y0 > scan.y1) return false;

    scan.mask = set.masks + letter * MASK_BYTES;
    if (!find_texel_box(scan.mask, scan.box)) return false;

    // Start coordinates are worked out in double, because the products can need more than the 24
    // bits a float holds. The pixel at (cx, cy) lands on MASK_CENTRE_FIXED.
    const double ox = static_cast<double>(scan.x0) - static_cast<double>(cx);
    const double oy = static_cast<double>(scan.y0) - static_cast<double>(cy);
    scan.u_start = wrap_add(wrap_trunc(scan.du_dx * ox + scan.du_dy * oy), MASK_CENTRE_FIXED);
    scan.v_start = wrap_add(wrap_trunc(scan.dv_dx * ox + scan.dv_dy * oy), MASK_CENTRE_FIXED);

    for (int32_t row = 0; row < MASK_SIZE; ++row) {
        // Shades from base + step at the top down the letter: with base 25 and step 30, row 0 gets
        // 55, row 16 gets 40 and row 31 gets 26.
        scan.colour[row] = static_cast<uint8_t>(base + step - step * row / MASK_SIZE);
    }
    return true;
}

// Narrows [first, end) of a run of count pixels to those whose u, then v,
// from (u, v) by (du, dv) per pixel, fall inside the texel box.
inline void clip_to_box(const TexelBox& box, int32_t u, int32_t du, int32_t v, int32_t dv,
                        int32_t count, int32_t& first, int32_t& end) {
    clip_range(u, du, box.u_lo, box.u_hi, count, first, end);
    clip_range(v, dv, box.v_lo, box.v_hi, count, first, end);
}

// No rotation: u depends on the column only, v on the row only, so the mask
// column of every screen column and the admissible rows are found once.
void scan_upright(const LetterMaskSet& set, int32_t letter, const LetterScan& scan, int32_t outline) {
    const int32_t count = scan.x1 - scan.x0 + 1;
    const int32_t rows = scan.y1 - scan.y0 + 1;
    int32_t i_first = 0;
    int32_t i_end = count;
    clip_range(scan.u_start, scan.du_dx, scan.box.u_lo, scan.box.u_hi, count, i_first, i_end);
    int32_t j_first = 0;
    int32_t j_end = rows;
    clip_range(scan.v_start, scan.dv_dy, scan.box.v_lo, scan.box.v_hi, rows, j_first, j_end);
    if (i_first >= i_end || j_first >= j_end) return;

    uint8_t column_of[kScreenWidth];
    // The product may wrap, but the clipped start lies inside the box, so the wrapped sum is the
    // true coordinate.
    int32_t u = wrap_add(scan.u_start, wrap_mul(i_first, scan.du_dx));
    for (int32_t i = i_first; i < i_end; ++i, u = wrap_add(u, scan.du_dx)) {
        column_of[i] = static_cast<uint8_t>(u >> 16);
    }

    int32_t v = wrap_add(scan.v_start, wrap_mul(j_first, scan.dv_dy));
    for (int32_t j = j_first; j < j_end; ++j, v = wrap_add(v, scan.dv_dy)) {
        const int32_t row = v >> 16;
        const uint8_t* mask_row = scan.mask + row * MASK_SIZE;
        const uint8_t colour = scan.colour[row];
        // Points at column x0, so dst[i] and column_of[i] mean the same screen column.
        uint8_t* dst = frame_buffer + (scan.y0 + j) * kScreenWidth + scan.x0;
        if (outline) {
            for (int32_t i = i_first; i < i_end; ++i) {
                const int32_t col = column_of[i];
                if (mask_row[col] && mask_edge_texel(set, letter, col, row)) dst[i] = colour;
            }
        } else {
            // Without a branch per pixel: an empty texel stores the pixel back.
            for (int32_t i = i_first; i < i_end; ++i) {
                // A set texel gives 1 - 1 = 0, so the colour replaces the pixel; an empty one
                // gives -1, cut to 255, so the pixel keeps its value.
                const uint8_t keep = static_cast<uint8_t>((mask_row[column_of[i]] != 0) - 1);
                dst[i] = static_cast<uint8_t>((dst[i] & keep) | (colour & ~keep));
            }
        }
    }
}

// dv/dx = 0: each screen row stays on one mask row.
void scan_fixed_row(const LetterMaskSet& set, int32_t letter, const LetterScan& scan, int32_t outline) {
    const int32_t count = scan.x1 - scan.x0 + 1;
    int32_t u0 = scan.u_start;
    int32_t v = scan.v_start;
    for (int32_t y = scan.y0; y <= scan.y1;
         ++y, u0 = wrap_add(u0, scan.du_dy), v = wrap_add(v, scan.dv_dy)) {
        // v is the same along the whole row, so one test settles it. The steps in the loop header
        // still run after a continue, which keeps u0 and v in line with y.
        if (v < scan.box.v_lo || v >= scan.box.v_hi) continue;
        int32_t first = 0;
        int32_t end = count;
        clip_range(u0, scan.du_dx, scan.box.u_lo, scan.box.u_hi, count, first, end);
        if (first >= end) continue;
        const int32_t row = v >> 16;
        const uint8_t* mask_row = scan.mask + row * MASK_SIZE;
        const uint8_t colour = scan.colour[row];
        uint8_t* dst = frame_buffer + y * kScreenWidth + scan.x0;
        int32_t u = wrap_add(u0, wrap_mul(first, scan.du_dx));
        for (int32_t i = first; i < end; ++i, u = wrap_add(u, scan.du_dx)) {
            const int32_t col = u >> 16;
            if (mask_row[col] && (!outline || mask_edge_texel(set, letter, col, row))) dst[i] = colour;
        }
    }
}

void scan_rotated(const LetterMaskSet& set, int32_t letter, const LetterScan& scan, int32_t outline) {
    const int32_t count = scan.x1 - scan.x0 + 1;
    int32_t u0 = scan.u_start;
    int32_t v0 = scan.v_start;
    for (int32_t y = scan.y0; y <= scan.y1;
         ++y, u0 = wrap_add(u0, scan.du_dy), v0 = wrap_add(v0, scan.dv_dy)) {
        int32_t first = 0;
        int32_t end = count;
        // Both coordinates change along the row, so the range is narrowed for each row anew.
        // Inside it col and row are valid mask indices, and the inner loop needs no bounds test.
        clip_to_box(scan.box, u0, scan.du_dx, v0, scan.dv_dx, count, first, end);
        if (first >= end) continue;
        uint8_t* dst = frame_buffer + y * kScreenWidth + scan.x0;
        int32_t u = wrap_add(u0, wrap_mul(first, scan.du_dx));
        int32_t v = wrap_add(v0, wrap_mul(first, scan.dv_dx));
        for (int32_t i = first; i < end;
             ++i, u = wrap_add(u, scan.du_dx), v = wrap_add(v, scan.dv_dx)) {
            const int32_t col = u >> 16;
            const int32_t row = v >> 16;
            if (scan.mask[row * MASK_SIZE + col] &&
                (!outline || mask_edge_texel(set, letter, col, row))) {
                dst[i] = scan.colour[row];
            }
        }
    }
}

}  // namespace

void draw_letter(const LetterMaskSet& set, int32_t letter, float cx, float cy, float sx, float sy,
                 float angle, int32_t base, int32_t step, int32_t outline) {
    LetterScan scan;
    if (!prepare_scan(set, letter, cx, cy, sx, sy, angle, base, step, scan)) return;
    // The choice rests on the truncated steps, not on the angle. A sine of 0.00001 with sx = 10
    // and sy = 64 gives du_dy = 2 but dv_dx = 0, which is the fixed-row case.
    if (scan.dv_dx == 0 && scan.du_dy == 0) {
        scan_upright(set, letter, scan, outline);
    } else if (scan.dv_dx == 0) {
        scan_fixed_row(set, letter, scan, outline);
    } else {
        scan_rotated(set, letter, scan, outline);
    }
}

void present_black_frame() {
    clear_frame(0);
    present_frame();
}

void open_scene_in_black(const Palette& palette) {
    // The dark palette goes first, so the picture still on the screen is not shown in the new
    // scene's colours.
    set_palette_scaled(palette, 0.0f);
    present_black_frame();
}

void show_phase_palette(const Palette& palette, ScenePhase phase, uint32_t progress) {
    // progress counts thousandths: 250 gives a quarter of full brightness in phase_in and three
    // quarters in phase_out.
    const float fraction = static_cast<float>(progress) / 1000.0f;
    if (phase == phase_in) {
        set_palette_scaled(palette, fraction);
    } else if (phase == phase_out) {
        set_palette_scaled(palette, 1.0f - fraction);
    } else {
        set_palette(palette);
    }
}
