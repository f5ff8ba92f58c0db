// Routines the scenes share: their allocator, a random generator, palette
// builders, the opening picture and the letter machinery that draws the show's words as rotated, scaled, shaded
// bitmaps. Each scene owns its own SceneRandom and LetterMaskSet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/sequencer.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

// ---- memory --------------------------------------------------------------------

// Where the scenes' tables and pictures come from; they release them with
// std::free. std::malloc unless a test hands in one that fails (null
// restores std::malloc).
using SceneAllocator = void* (*)(std::size_t bytes);
void set_scene_allocator(SceneAllocator allocator);
void* scene_allocate(std::size_t bytes);

// ---- random numbers ------------------------------------------------------------

constexpr uint32_t LCG_MULTIPLIER = 1103515245u;
constexpr uint32_t LCG_INCREMENT = 12345u;

// One per scene module, seeded by the scene's init.
struct SceneRandom {
    uint32_t rand_state = 0;
};

// Steps the state (state * LCG_MULTIPLIER + LCG_INCREMENT, modulo 2^32) and
// returns (state >> 16) mod n. n >= 1; rand_below(r, 1) only steps the state.
uint32_t rand_below(SceneRandom& random, uint32_t n);

// ---- palettes ------------------------------------------------------------------

// Entries first .. first + count - 1 run from (r0, g0, b0) to (r1, g1, b1)
// with integer interpolation; count >= 2. Other entries are untouched.
void palette_gradient(Palette& palette, int32_t first, int32_t count, int32_t r0, int32_t g0,
                      int32_t b0, int32_t r1, int32_t g1, int32_t b1);

struct WarmRampKey {
    int32_t index;
    int32_t red;
    int32_t green;
    int32_t blue;
};
constexpr int32_t WARM_RAMP_KEY_COUNT = 6;
constexpr WarmRampKey WARM_RAMP_KEYS[WARM_RAMP_KEY_COUNT] = {
    {0, 0, 0, 0},      {22, 9, 4, 3},     {57, 30, 17, 12},
    {95, 50, 34, 26},  {117, 60, 48, 40}, {127, 63, 58, 54},
};

// Clears the palette and writes entries 1..127: black through dark brown to
// a pale warm white.
void build_warm_ramp(Palette& palette);

// ---- pictures ------------------------------------------------------------------

// A black picture presented.
void present_black_frame();
// How a scene that fades in opens: its palette sent at zero brightness and a
// black picture presented.
void open_scene_in_black(const Palette& palette);

// Shows a scene's palette as its phase wants it: rising from black over the
// opening, full in the main phase, falling to black over the closing.
void show_phase_palette(const Palette& palette, ScenePhase phase, uint32_t progress);

// ---- letters -------------------------------------------------------------------

constexpr int32_t MASK_SIZE = 32;
constexpr int32_t MASK_GLYPH_COLUMN = 8;
constexpr int32_t MASK_BYTES = MASK_SIZE * MASK_SIZE;
constexpr int32_t MAX_MASK_LETTERS = 8;
// Mask coordinates are 16.16 fixed point, one texel = 65536.
constexpr int32_t MASK_CENTRE_FIXED = 0x100000;
constexpr int32_t MASK_LIMIT_FIXED = 0x200000;
constexpr float LETTER_BOUND_FACTOR = 0.72f;

// The letters of a word as 32 x 32 masks (1 = set), letter l's row r, column
// c at l * 1024 + r * 32 + c. The 8 x 16 glyph, doubled, fills columns
// 8..23 and all 32 rows. letter_count <= MAX_MASK_LETTERS.
struct LetterMaskSet {
    const char* word = nullptr;
    int32_t letter_count = 0;
    uint8_t masks[MAX_MASK_LETTERS * MASK_BYTES] = {};
    int32_t ready = 0;
};

// The masks of the word's letters from the 8 x 16 font, each glyph pixel
// 2 x 2 texels from column MASK_GLYPH_COLUMN on, and sets ready. Builds and
// frees the tall font.
void build_letter_masks(LetterMaskSet& set);

// 1 if texel (col, row) of the letter lies on the mask border or has an empty
// 4-neighbour, else 0. The texel itself is not examined.
int32_t mask_edge_texel(const LetterMaskSet& set, int32_t letter, int32_t col, int32_t row);

// Narrows [first, end) to the indices i in 0 .. count - 1 for which
// start + i * step lies in [0, limit).
void clip_span(int32_t start, int32_t step, int32_t limit, int32_t count, int32_t& first,
               int32_t& end);

// Draws a letter with the centre of its mask on (cx, cy); the whole mask is
// sx x sy pixels on screen, turned by angle radians clockwise about the
// centre. Mask row r has colour (base + step - step * r / 32) mod 256.
// outline != 0 draws only edge texels. Nothing is drawn before the set is
// built or with a size below 1.0.
void draw_letter(const LetterMaskSet& set, int32_t letter, float cx, float cy, float sx, float sy,
                 float angle, int32_t base, int32_t step, int32_t outline);
