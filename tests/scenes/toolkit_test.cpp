// The scene toolkit: generator, palette builders, letter masks, span
// clipping and the letter drawer.
#include "scenes/toolkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "../video/frame_pixels.h"
#include "video/draw.h"
#include "video/font.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

namespace {

// Each test on this fixture gets its own frame buffer, cleared to 0. ASSERT_TRUE in SetUp skips
// the test body when the allocation fails, so no test writes through a missing buffer; TearDown
// still runs then.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(alloc_frame_buffer());
        clear_frame(0);
    }
    void TearDown() override { free_frame_buffer(); }
};

// ---- generator -------------------------------------------------------------------

TEST(RandBelow, FollowsTheClassicSequence) {
    // The textbook generator with these constants, seeded with 1, keeps 15
    // bits; the whole high half of the state is 16 bits.
    SceneRandom classic{1};
    // A bound of 32768 drops the top bit of the 16-bit draw: the second draw is 38526 in want16
    // below, and 38526 - 32768 = 5758 here.
    const uint32_t want15[] = {16838, 5758, 10113, 17515, 31051};
    for (uint32_t w : want15) EXPECT_EQ(rand_below(classic, 32768), w);

    SceneRandom full{1};
    EXPECT_EQ(rand_below(full, 65536), 16838u);
    // One step from seed 1 is 1 * 1103515245 + 12345 = 1103527590, and its high half is 16838.
    // Checking the state as well as the draw pins the low bits, which no draw shows directly.
    EXPECT_EQ(full.rand_state, 1103527590u);
    const uint32_t want16[] = {38526, 10113, 50283, 63819};
    for (uint32_t w : want16) EXPECT_EQ(rand_below(full, 65536), w);
    EXPECT_EQ(rand_below(full, 1000), 38395u % 1000);
}

// A bound of 1 can only give 0, yet the call has to consume a draw. If it returned early, every
// later draw of a scene would shift whenever a bound happened to be 1.
TEST(RandBelow, OneAlwaysGivesZeroButStillSteps) {
    SceneRandom stepped{6868};
    SceneRandom direct{6868};
    for (int k = 0; k < 20; ++k) EXPECT_EQ(rand_below(stepped, 1), 0u);
    for (int k = 0; k < 20; ++k) rand_below(direct, 1000);
    EXPECT_EQ(stepped.rand_state, direct.rand_state);
    EXPECT_EQ(rand_below(stepped, 1000), rand_below(direct, 1000));
}

// Draws from a and b alternate, so state shared behind the parameter would make their values
// differ. The draws from other in between must not move either of them.
TEST(RandBelow, EachSceneHasItsOwnState) {
    SceneRandom a{42};
    SceneRandom b{42};
    SceneRandom other{7};
    for (int k = 0; k < 5; ++k) rand_below(other, 100);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(rand_below(a, 100), rand_below(b, 100));
}

// ---- palettes ----------------------------------------------------------------------

Palette filled(uint8_t value) {
    Palette p;
    p.fill(value);
    return p;
}

// The components are int, so expected values worked out in a test are compared without wrapping at
// 256.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
Rgb entry(const Palette& p, int k) { return {p[k * 3], p[k * 3 + 1], p[k * 3 + 2]}; }

TEST(PaletteGradient, EndsAreExactAndOutsideIsUntouched) {
    Palette p = filled(77);
    // The arguments are the first entry, the number of entries, then the start and end colours.
    // Entry 32 is step 31 of 62, so its red is 2 + 61 * 31 / 62 = 2 + 30 = 32. The fill value 77
    // makes a write outside 1..63 visible.
    palette_gradient(p, 1, 63, 2, 1, 0, 63, 58, 44);
    EXPECT_EQ(entry(p, 1), (Rgb{2, 1, 0}));
    EXPECT_EQ(entry(p, 32), (Rgb{32, 29, 22}));
    EXPECT_EQ(entry(p, 63), (Rgb{63, 58, 44}));
    EXPECT_EQ(entry(p, 0), (Rgb{77, 77, 77}));
    for (int k = 64; k < 256; ++k) ASSERT_EQ(entry(p, k), (Rgb{77, 77, 77})) << k;
}

TEST(PaletteGradient, FallingRampsTruncateTowardZero) {
    Palette p = filled(0);
    // 10 -> 0 over four entries: 10, 10 - 10/3, 10 - 20/3, 0 with division
    // toward zero gives 10, 7, 4, 0 (rounding down would give 6 and 3).
    palette_gradient(p, 200, 4, 10, 0, 63, 0, 10, 0);
    EXPECT_EQ(entry(p, 200), (Rgb{10, 0, 63}));
    // Green rises here and blue falls by an exact third: 0 + 10 / 3 = 3 and 63 - 63 / 3 = 42.
    EXPECT_EQ(entry(p, 201), (Rgb{7, 3, 42}));
    EXPECT_EQ(entry(p, 202), (Rgb{4, 6, 21}));
    EXPECT_EQ(entry(p, 203), (Rgb{0, 10, 0}));
    // The entries on both sides of 200..203 keep the fill value, which shows that the 4 is a count
    // and not a last index.
    EXPECT_EQ(entry(p, 199), (Rgb{0, 0, 0}));
    EXPECT_EQ(entry(p, 204), (Rgb{0, 0, 0}));
}

TEST(WarmRamp, KeysSegmentsAndTheRest) {
    // The fill of 50 differs from the 0 expected past entry 127, so the check on 128..255 proves
    // that the ramp clears those entries rather than skipping them.
    Palette p = filled(50);
    build_warm_ramp(p);
    for (const WarmRampKey& key : WARM_RAMP_KEYS) {
        EXPECT_EQ(entry(p, key.index), (Rgb{key.red, key.green, key.blue})) << key.index;
    }
    EXPECT_EQ(entry(p, 22), (Rgb{9, 4, 3}));
    EXPECT_EQ(entry(p, 127), (Rgb{63, 58, 54}));
    // Inside the segment 22..57: t = 18 * 256 / 35 = 131.
    EXPECT_EQ(entry(p, 40), (Rgb{9 + 131 * 21 / 256, 4 + 131 * 13 / 256, 3 + 131 * 9 / 256}));
    // Entry 1: t = 11, all components still 0.
    EXPECT_EQ(entry(p, 1), (Rgb{0, 0, 0}));
    for (int k = 128; k < 256; ++k) ASSERT_EQ(entry(p, k), (Rgb{0, 0, 0})) << k;
    // No component may fall from one entry to the next, which also covers the entries between keys
    // that are not checked one by one.
    for (int k = 1; k <= 127; ++k) {
        for (int c = 0; c < 3; ++c) ASSERT_LE(p[(k - 1) * 3 + c], p[k * 3 + c]) << k;
    }
}

// ---- letter masks ------------------------------------------------------------------

// Glyph row of the tall font, taken from the font itself.
uint8_t tall_glyph_row(uint8_t code, int row) {
    // font_tall must be built before this is called, since the pointer is read unchecked. A
    // negative slot means the font has no glyph for the code and yields an empty row. Each row is
    // one byte, so row must stay below glyph_size.
    const Font& f = *font_tall;
    const int32_t slot = f.glyph_index[code];
    return slot < 0 ? 0 : f.glyph_data[slot * f.glyph_size + row];
}

class LetterMasks : public FrameTest {};

TEST_F(LetterMasks, EachFontPixelBecomesATwoByTwoBlock) {
    for (const char* word : {"AMOUR", "AMOUREXS"}) {
        SCOPED_TRACE(word);
        LetterMaskSet set;
        set.word = word;
        set.letter_count = static_cast<int32_t>(std::strlen(word));
        // The value 0x33 is a marker: a builder that drew its text through the frame buffer would
        // leave other bytes behind, even if it cleared the buffer to 0 afterwards.
        clear_frame(0x33);
        build_letter_masks(set);
        EXPECT_EQ(set.ready, 1);
        // The frame buffer is not used on the way.
        for (int i = 0; i < kFrameBytes; ++i) ASSERT_EQ(frame_buffer[i], 0x33) << i;
        // The font is released again.
        EXPECT_EQ(font_tall, nullptr);
        // text_tall holds its own pointer to the font, so it has to be cleared too, or it would
        // still point at the released font.
        EXPECT_EQ(text_tall.font, nullptr);

        // build_letter_masks has released the font, and tall_glyph_row reads it, so it is built
        // again for the comparison.
        build_font_tall();
        for (int l = 0; l < set.letter_count; ++l) {
            int set_texels = 0;
            int font_pixels = 0;
            for (int r = 0; r < 16; ++r)
                font_pixels += __builtin_popcount(tall_glyph_row(static_cast<uint8_t>(word[l]), r));
            for (int row = 0; row < MASK_SIZE; ++row) {
                const uint8_t bits = tall_glyph_row(static_cast<uint8_t>(word[l]), row / 2);
                for (int col = 0; col < MASK_SIZE; ++col) {
                    const uint8_t texel = set.masks[l * MASK_BYTES + row * MASK_SIZE + col];
                    const int k = col - MASK_GLYPH_COLUMN;
                    // The glyph is 8 pixels wide with the leftmost in the top bit. Halving k makes
                    // two columns share a bit: k = 0 and 1 test 0x80, k = 14 and 15 test 0x01.
                    // Columns outside those 16 must be empty.
                    const bool want = k >= 0 && k < 16 && (bits & (0x80 >> (k / 2)));
                    ASSERT_EQ(texel, want ? 1 : 0) << "letter " << l << " row " << row << " col " << col;
                    set_texels += texel;
                }
            }
            // An empty glyph would match an empty mask, so the letter has to have some pixels for
            // the comparison to mean anything.
            EXPECT_GT(font_pixels, 0);
            EXPECT_EQ(set_texels, 4 * font_pixels);
        }
        // The font built for the comparison is released before the next word, so that each word's
        // masks are built from the same starting point.
        free_font(&font_tall);
        // Masks of letters past the word stay empty.
        for (int i = set.letter_count * MASK_BYTES; i < MAX_MASK_LETTERS * MASK_BYTES; ++i)
            ASSERT_EQ(set.masks[i], 0);
    }
}

// A set whose letter 0 has exactly the given texels.
LetterMaskSet hand_set(const std::vector<std::pair<int, int>>& texels) {
    // The set is made by hand and marked ready without build_letter_masks, so no font is involved.
    // The pairs are (column, row), both within 0..31, because the index is not checked.
    LetterMaskSet set;
    set.word = "A";
    set.letter_count = 1;
    for (auto [col, row] : texels) set.masks[row * MASK_SIZE + col] = 1;
    set.ready = 1;
    return set;
}

std::vector<std::pair<int, int>> block(int col, int row, int w, int h) {
    std::vector<std::pair<int, int>> out;
    for (int r = row; r < row + h; ++r)
        for (int c = col; c < col + w; ++c) out.push_back({c, r});
    return out;
}

TEST(MaskEdgeTexel, BordersAndNeighbours) {
    const LetterMaskSet two = hand_set(block(10, 10, 2, 2));
    // In a 2 x 2 block every texel lacks two of its four neighbours, so all four are edges. In the
    // 3 x 3 block below, (11, 11) alone has all four.
    for (auto [c, r] : block(10, 10, 2, 2)) EXPECT_EQ(mask_edge_texel(two, 0, c, r), 1);

    const LetterMaskSet three = hand_set(block(10, 10, 3, 3));
    for (auto [c, r] : block(10, 10, 3, 3))
        EXPECT_EQ(mask_edge_texel(three, 0, c, r), (c == 11 && r == 11) ? 0 : 1) << c << "," << r;

    // A full mask: only the outer ring is edge.
    const LetterMaskSet full = hand_set(block(0, 0, 32, 32));
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            // A neighbour beyond the mask counts as empty, which makes the outermost texels edges
            // even when the mask is full.
            const bool ring = r == 0 || c == 0 || r == 31 || c == 31;
            ASSERT_EQ(mask_edge_texel(full, 0, c, r), ring ? 1 : 0) << c << "," << r;
        }
    // The texel itself is not examined.
    LetterMaskSet hole = full;
    hole.masks[5 * MASK_SIZE + 5] = 0;
    EXPECT_EQ(mask_edge_texel(hole, 0, 5, 5), 0);
    // The hole turns its neighbours into edges: (6, 5) now lacks the texel on its left and (5, 4)
    // the one below.
    EXPECT_EQ(mask_edge_texel(hole, 0, 6, 5), 1);
    EXPECT_EQ(mask_edge_texel(hole, 0, 5, 4), 1);
}

// ---- span clipping -----------------------------------------------------------------

// [first, end) narrowed by brute force over the indices.
std::pair<int32_t, int32_t> brute_span(int32_t start, int32_t step, int32_t limit, int32_t count,
                                       int32_t first, int32_t end) {
    // e and f start as an empty span. The first index inside the limit sets e, and each later one
    // moves f past itself. The values run in one direction, so the indices inside are contiguous
    // and one span describes them.
    int32_t e = count, f = 0;
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        // The value is formed in 64 bits, because start + i * step leaves the 32-bit range for the
        // extreme cases below.
        const int64_t v = int64_t{start} + int64_t{i} * step;
        if (v >= 0 && v < limit) {
            if (!any) e = i;
            any = true;
            f = i + 1;
        }
    }
    // With no index inside, the result has first >= 0 and end <= 0, which callers recognise as
    // empty by first >= end.
    if (!any) return {std::max(first, 0), std::min(end, 0)};
    return {std::max(first, e), std::min(end, f)};
}

TEST(ClipSpan, MatchesTheIndicesInsideTheLimit) {
    struct Case {
        int32_t start, step, limit, count;
    };
    // For {-5, 2, 10, 20} the values are -5, -3, -1, 1, ... so index 3 is the first inside and
    // index 7, with value 9, the last: the span is [3, 8). The limit 0x200000 is 32 texels in
    // 16.16 fixed point, as the letter drawer uses it, and 320 is a full screen row.
    const Case cases[] = {
        {0, 0, 10, 5},          {10, 0, 10, 5},         {-1, 0, 10, 5},
        {-5, 2, 10, 20},        {-6, 2, 10, 20},        {9, 2, 10, 20},
        {10, 2, 10, 20},        {20, -3, 10, 20},       {9, -3, 10, 20},
        {-1, -3, 10, 20},       {0, -1, 10, 20},        {0x1FFFFF, 65536, 0x200000, 320},
        {-0x7FFFFFFF, 1 << 21, 0x200000, 320},          {0x7FFFFFFF, -(1 << 21), 0x200000, 320},
        {-(1 << 30), 1 << 21, 0x200000, 320},
        // Starts near the ends of the range that still reach the limit.
        {INT32_MIN + 5, 1 << 30, 10, 3},        {0x7FFFFFF0, -0x3FFFFFF8, 10, 3},
    };
    for (const Case& c : cases) {
        int32_t first = 0, end = c.count;
        clip_span(c.start, c.step, c.limit, c.count, first, end);
        const auto want = brute_span(c.start, c.step, c.limit, c.count, 0, c.count);
        // Only the admissible range matters when it is empty.
        if (want.first >= want.second) {
            EXPECT_GE(first, end) << c.start << " " << c.step;
        } else {
            EXPECT_EQ(first, want.first) << c.start << " " << c.step;
            EXPECT_EQ(end, want.second) << c.start << " " << c.step;
        }
    }
    // The seed is fixed, so a failure can be repeated.
    std::mt19937 rng(99);
    for (int n = 0; n < 20000; ++n) {
        const int32_t step = std::uniform_int_distribution<int32_t>(-40, 40)(rng);
        const int32_t start = std::uniform_int_distribution<int32_t>(-300, 300)(rng);
        const int32_t limit = std::uniform_int_distribution<int32_t>(1, 200)(rng);
        const int32_t count = std::uniform_int_distribution<int32_t>(0, 30)(rng);
        int32_t first = std::uniform_int_distribution<int32_t>(0, 10)(rng);
        // Here the incoming range is arbitrary, and clip_span must narrow it, not replace it.
        // Since end may be above count, the result must also be cut to count.
        int32_t end = std::uniform_int_distribution<int32_t>(first, 40)(rng);
        const auto want = brute_span(start, step, limit, count, first, end);
        clip_span(start, step, limit, count, first, end);
        if (want.first >= want.second) {
            ASSERT_GE(first, end) << start << " " << step << " " << limit << " " << count;
        } else {
            ASSERT_EQ(std::make_pair(first, end), want) << start << " " << step << " " << limit << " " << count;
        }
    }
}

// ---- the letter drawer -------------------------------------------------------------

// The letter drawer done plainly, one pixel at a time: every pixel
// of the bounding square maps to a texel through 32-bit coordinates.
void reference_letter(const LetterMaskSet& set, int letter, float cx, float cy, float sx, float sy,
                      float angle, int base, int step, int outline, uint8_t* out) {
    // Written as !(size >= 1), the test rejects NaN along with sizes below one.
    if (!set.ready || !(sx >= 1.0f) || !(sy >= 1.0f)) return;
    const float c = std::cos(angle), s = std::sin(angle);
    // These are texel steps per pixel in 16.16 fixed point, truncated toward zero. Upright at size
    // 32, du_dx is 65536, one texel per pixel; at size 64 it is 32768. The drawer must truncate
    // the same way, or the two drift apart across a wide letter.
    const int32_t du_dx = static_cast<int32_t>(c * 65536.0f * 32.0f / sx);
    const int32_t du_dy = static_cast<int32_t>(s * 65536.0f * 32.0f / sx);
    const int32_t dv_dx = static_cast<int32_t>(s * -65536.0f * 32.0f / sy);
    const int32_t dv_dy = static_cast<int32_t>(c * 65536.0f * 32.0f / sy);
    // Half the diagonal of a square is about 0.7071 of its side, so 0.72 of the longer side plus
    // one pixel encloses the letter at any angle.
    const float r = std::max(sx, sy) * 0.72f + 1.0f;
    const int x0 = std::max(static_cast<int>(cx - r), 0), x1 = std::min(static_cast<int>(cx + r), 319);
    const int y0 = std::max(static_cast<int>(cy - r), 0), y1 = std::min(static_cast<int>(cy + r), 199);
    if (x0 > x1 || y0 > y1) return;
    const double ox = double(x0) - double(cx), oy = double(y0) - double(cy);
    // The centre of the letter maps to texel (16, 16), and 0x100000 is 16 in 16.16. The sums from
    // here on are unsigned, so they wrap modulo 2^32 instead of overflowing a signed integer.
    const uint32_t u_start = static_cast<uint32_t>(static_cast<int64_t>(du_dx * ox + du_dy * oy)) + 0x100000u;
    const uint32_t v_start = static_cast<uint32_t>(static_cast<int64_t>(dv_dx * ox + dv_dy * oy)) + 0x100000u;
    const uint8_t* mask = set.masks + letter * MASK_BYTES;
    auto texel = [&](int col, int row) { return mask[row * 32 + col] != 0; };
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const uint32_t i = static_cast<uint32_t>(x - x0), j = static_cast<uint32_t>(y - y0);
            const int32_t u = static_cast<int32_t>(u_start + i * static_cast<uint32_t>(du_dx) + j * static_cast<uint32_t>(du_dy));
            const int32_t v = static_cast<int32_t>(v_start + i * static_cast<uint32_t>(dv_dx) + j * static_cast<uint32_t>(dv_dy));
            if (u < 0 || u >= 0x200000 || v < 0 || v >= 0x200000) continue;
            const int col = u >> 16, row = v >> 16;
            if (!texel(col, row)) continue;
            if (outline) {
                // The border tests come first, so the neighbour lookups never index outside the
                // mask.
                const bool inner = col > 0 && row > 0 && col < 31 && row < 31 && texel(col - 1, row) &&
                                   texel(col + 1, row) && texel(col, row - 1) && texel(col, row + 1);
                if (inner) continue;
            }
            // The colour runs from base + step at the top row towards base at the bottom. With
            // base 10 and step 31, row 0 gives 41 and row 31 gives 41 - 961 / 32 = 11. The cast
            // keeps the low 8 bits.
            out[y * kScreenWidth + x] = static_cast<uint8_t>(base + step - step * row / 32);
        }
    }
}

class DrawLetter : public FrameTest {};

// A mask set with random texels in every letter.
LetterMaskSet random_set(std::mt19937& rng, int density_percent) {
    LetterMaskSet set;
    set.word = "AMOUREXS";
    set.letter_count = 8;
    std::uniform_int_distribution<int> pct(0, 99);
    // The draws are 0..99, so density_percent is the share of set texels. The sparse and dense
    // random sets reach patterns that real glyphs do not have.
    for (uint8_t& t : set.masks) t = pct(rng) < density_percent ? 1 : 0;
    set.ready = 1;
    return set;
}

TEST_F(DrawLetter, AllPathsWriteThePixelsOfThePlainScan) {
    std::mt19937 rng(2024);
    std::vector<LetterMaskSet> sets;
    sets.push_back(random_set(rng, 50));
    sets.push_back(random_set(rng, 90));
    {
        LetterMaskSet word;
        word.word = "AMOUREXS";
        word.letter_count = 8;
        build_letter_masks(word);
        sets.push_back(word);
    }
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<uint8_t> want(kFrameBytes);
    int upright = 0, fixed_row = 0, rotated = 0;
    for (int n = 0; n < 6000; ++n) {
        const LetterMaskSet& set = sets[n % sets.size()];
        // The float distribution can round up to 1.0, which would give letter 8; the mask with 7
        // turns that into 0.
        const int letter = static_cast<int>(unit(rng) * 8) & 7;
        float sx = 1.0f + unit(rng) * 120.0f;
        float sy = sx * (0.125f + unit(rng) * 7.875f);
        if (sy < 1.0f) sy = 1.0f;
        float angle;
        switch (n % 5) {
            case 0:  // upright, mirrored or turned by quarter turns
                // Only half of these cases count as upright below. For the half turn, the sine of
                // the rounded angle is about 1e-7, and the steps truncate to 0; the quarter turns
                // have a sine near 1 or -1 and count as rotated.
                angle = static_cast<float>((n / 5) % 4) * 1.5707964f;
                break;
            case 1: {  // so small that only the wider axis turns
                sx = 1.0f + unit(rng) * 3.0f;
                sy = 40.0f + unit(rng) * 160.0f;
                // 2097152 is 65536 * 32, so du_dy comes out at about 1 to 9 units. dv_dx is
                // smaller by sx / sy, at most 4 / 40, so it stays below one and truncates to 0.
                angle = (1.0f + unit(rng) * 8.0f) * sx / 2097152.0f;
                break;
            }
            default:
                angle = (unit(rng) * 4.0f - 2.0f) * 3.14159265f;
        }
        // The centres reach 100 pixels or more beyond the screen on each side, so many letters are
        // cut or miss it entirely.
        const float cx = unit(rng) * 520.0f - 100.0f;
        const float cy = unit(rng) * 400.0f - 100.0f;
        const int base = static_cast<int>(unit(rng) * 300.0f) - 20;
        const int step = static_cast<int>(unit(rng) * 80.0f) - 40;
        const int outline = n % 3 == 0;

        const float s = std::sin(angle);
        // These repeat the drawer's step arithmetic to sort the cases. When dv_dx is 0, a screen
        // line stays within one mask row; when du_dy is 0 as well, a screen column stays within
        // one mask column.
        const bool dv_dx_zero = static_cast<int32_t>(s * -65536.0f * 32.0f / sy) == 0;
        const bool du_dy_zero = static_cast<int32_t>(s * 65536.0f * 32.0f / sx) == 0;
        if (dv_dx_zero && du_dy_zero) ++upright;
        else if (dv_dx_zero) ++fixed_row;
        else ++rotated;

        // The background changes from pixel to pixel and from case to case, so the comparison of
        // the whole buffer also catches stray writes, which a flat background of the letter's
        // colour could hide.
        for (int i = 0; i < kFrameBytes; ++i) frame_buffer[i] = static_cast<uint8_t>(i * 7 + n);
        std::memcpy(want.data(), frame_buffer, kFrameBytes);
        reference_letter(set, letter, cx, cy, sx, sy, angle, base, step, outline, want.data());
        draw_letter(set, letter, cx, cy, sx, sy, angle, base, step, outline);
        if (std::memcmp(want.data(), frame_buffer, kFrameBytes) != 0) {
            int x = 0, y = 0;
            for (int i = 0; i < kFrameBytes; ++i)
                if (want[i] != frame_buffer[i]) {
                    x = i % kScreenWidth, y = i / kScreenWidth;
                    break;
                }
            FAIL() << "case " << n << ": letter " << letter << " at " << cx << "," << cy << " size " << sx
                   << "x" << sy << " angle " << angle << " base " << base << " step " << step
                   << " outline " << outline << " differs first at " << x << "," << y;
        }
    }
    // Every path was taken many times.
    EXPECT_GT(upright, 300);
    // The nearly upright angles of case 1 feed this counter; if the size or angle ranges there
    // change, this is the check that shows the case is no longer reached.
    EXPECT_GT(fixed_row, 300);
    EXPECT_GT(rotated, 300);
}

TEST_F(DrawLetter, Size32UprightIsACopyOfTheMask) {
    std::mt19937 rng(5);
    const LetterMaskSet set = random_set(rng, 40);
    clear_frame(0xFF);
    draw_letter(set, 3, 100.0f, 80.0f, 32.0f, 32.0f, 0.0f, 10, 31, 0);
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            // The centre (100, 80) is texel (16, 16), so the mask's corner lands on (84, 64).
            // Letter 3 is used so that a wrong offset into the masks shows. The colours are 11..41
            // and cannot be taken for the 0xFF background.
            const int col = x - 84, row = y - 64;
            const bool inside = col >= 0 && col < 32 && row >= 0 && row < 32;
            const bool texel = inside && set.masks[3 * MASK_BYTES + row * 32 + col];
            ASSERT_EQ(pixel(x, y), texel ? 10 + 31 - 31 * row / 32 : 0xFF) << x << "," << y;
        }
}

TEST_F(DrawLetter, QuarterTurnPutsTheTopRowOnTheRight) {
    std::mt19937 rng(6);
    const LetterMaskSet set = random_set(rng, 40);
    clear_frame(0xFF);
    draw_letter(set, 1, 100.0f, 80.0f, 32.0f, 32.0f, 1.5707964f, 0, 32, 0);
    // Texel (col, row) lands on (cx + 16 - row, cy - 16 + col).
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            // Row 0 falls on x = 116 and row 31 on x = 85, one pixel further right than the
            // upright span 84..115, because the row now counts down from the centre. Base 0 and
            // step 32 give each row its own colour, 32 - row.
            const int row = 116 - x, col = y - 64;
            const bool inside = col >= 0 && col < 32 && row >= 0 && row < 32;
            const bool texel = inside && set.masks[1 * MASK_BYTES + row * 32 + col];
            ASSERT_EQ(pixel(x, y), texel ? 32 - row : 0xFF) << x << "," << y;
        }

    // With the top rows alone, the letter lies right of the centre.
    const LetterMaskSet top = hand_set(block(8, 0, 16, 2));
    clear_frame(0);
    draw_letter(top, 0, 160.0f, 100.0f, 60.0f, 60.0f, 1.5707964f, 1, 0, 0);
    int drawn = 0;
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x)
            if (pixel(x, y)) {
                ++drawn;
                // This fixes the direction of rotation: with the opposite sign the top rows would
                // lie left of the centre.
                ASSERT_GT(x, 160);
            }
    EXPECT_GT(drawn, 0);
}

TEST_F(DrawLetter, SizesBelowOneAndUnbuiltSetsDrawNothing) {
    LetterMaskSet full = hand_set(block(0, 0, 32, 32));
    struct Case {
        float sx, sy;
        bool draws;
    };
    const Case cases[] = {{0.99f, 32.0f, false}, {32.0f, 0.99f, false}, {0.0f, 10.0f, false},
                          {-5.0f, 10.0f, false}, {10.0f, -1.0f, false}, {1.0f, 1.0f, true},
                          {1.0f, 32.0f, true}};
    for (const Case& c : cases) {
        clear_frame(0);
        draw_letter(full, 0, 100.0f, 100.0f, c.sx, c.sy, 0.0f, 5, 0, 0);
        int drawn = 0;
        for (int i = 0; i < kFrameBytes; ++i) drawn += frame_buffer[i] != 0;
        EXPECT_EQ(drawn > 0, c.draws) << c.sx << "x" << c.sy;
    }
    // At size 1 the mask covers the centre pixel alone.
    clear_frame(0);
    draw_letter(full, 0, 100.0f, 100.0f, 1.0f, 1.0f, 0.0f, 5, 0, 0);
    // One pixel spans 32 texels here. The centre samples texel 16, while its neighbours sample -16
    // and 48, both outside the mask.
    EXPECT_EQ(pixel(100, 100), 5);
    int drawn = 0;
    for (int i = 0; i < kFrameBytes; ++i) drawn += frame_buffer[i] != 0;
    EXPECT_EQ(drawn, 1);

    // The texels are still in place, so the ready flag alone must stop the drawing.
    full.ready = 0;
    clear_frame(0);
    draw_letter(full, 0, 100.0f, 100.0f, 32.0f, 32.0f, 0.0f, 5, 0, 0);
    for (int i = 0; i < kFrameBytes; ++i) ASSERT_EQ(frame_buffer[i], 0);
}

TEST_F(DrawLetter, LettersAtTheEdgesAreCutWithoutWrapping) {
    const LetterMaskSet full = hand_set(block(0, 0, 32, 32));
    struct Case {
        float cx, cy;
        int x_first, x_last, y_first, y_last;  // drawn block, inclusive; x_first -1: none
    };
    // An upright letter of size 32 covers the centre - 16 to the centre + 15. At cx = 5 that is
    // -11..20, cut to 0..20; at cx = 315 it is 299..330, cut to 299..319. Without the cut, the
    // excess would run on into the next line of the buffer.
    const Case cases[] = {
        {-40.0f, 100.0f, -1, 0, 0, 0},
        {5.0f, 100.0f, 0, 20, 84, 115},
        {315.0f, 100.0f, 299, 319, 84, 115},
        {160.0f, 3.0f, 144, 175, 0, 18},
        {160.0f, 197.0f, 144, 175, 181, 199},
        {360.0f, 100.0f, -1, 0, 0, 0},
        {160.0f, -40.0f, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        clear_frame(0);
        draw_letter(full, 0, c.cx, c.cy, 32.0f, 32.0f, 0.0f, 7, 0, 0);
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x) {
                const bool want = c.x_first >= 0 && x >= c.x_first && x <= c.x_last && y >= c.y_first &&
                                  y <= c.y_last;
                ASSERT_EQ(pixel(x, y), want ? 7 : 0) << "centre " << c.cx << "," << c.cy << " pixel " << x << ","
                                                  << y;
            }
    }
}

TEST_F(DrawLetter, RowColours) {
    const LetterMaskSet full = hand_set(block(0, 0, 32, 32));
    struct Case {
        int base, step;
        int top, row1, bottom;
    };
    // For {10, -40} the top is -30, stored as 226. Row 1 subtracts -40 / 32 = -1, giving -29 or
    // 227, and row 31 subtracts -1240 / 32 = -38, giving 8. Rounding down would give 228 and 9.
    const Case cases[] = {
        {3, 12, 15, 15, 4},      // dark copies of the strings
        {30, 32, 62, 61, 31},    // the bright copy
        {20, 28, 48, 48, 21},    // a letter at rest
        {2, 0, 2, 2, 2},         // a flat outline colour
        {250, 12, 6, 6, 251},    // wraps modulo 256
        {10, -40, 226, 227, 8},  // negative steps truncate toward zero
    };
    for (const Case& c : cases) {
        clear_frame(0);
        draw_letter(full, 0, 100.0f, 100.0f, 32.0f, 32.0f, 0.0f, c.base, c.step, 0);
        // The letter's top is at 100 - 16 = 84, so the three lines read are mask rows 0, 1 and 31.
        EXPECT_EQ(pixel(100, 84), c.top) << c.base << " " << c.step;
        EXPECT_EQ(pixel(100, 85), c.row1) << c.base << " " << c.step;
        EXPECT_EQ(pixel(100, 115), c.bottom) << c.base << " " << c.step;
    }
}

TEST_F(DrawLetter, OutlineDrawsOnlyEdgeTexels) {
    // A 2 x 2 block is all edge; a 3 x 3 block loses its centre.
    std::vector<std::pair<int, int>> texels = block(4, 4, 2, 2);
    for (auto t : block(12, 12, 3, 3)) texels.push_back(t);
    const LetterMaskSet set = hand_set(texels);
    // The background is the 0 left by SetUp. At size 32, texel (col, row) falls on pixel (84 +
    // col, 84 + row), so the outline can be checked texel by texel.
    draw_letter(set, 0, 100.0f, 100.0f, 32.0f, 32.0f, 0.0f, 9, 0, 1);
    for (auto [col, row] : block(4, 4, 2, 2)) EXPECT_EQ(pixel(84 + col, 84 + row), 9) << col << "," << row;
    for (auto [col, row] : block(12, 12, 3, 3))
        EXPECT_EQ(pixel(84 + col, 84 + row), (col == 13 && row == 13) ? 0 : 9) << col << "," << row;
}

}  // namespace
