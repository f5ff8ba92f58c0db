// Scene 4: flight over a shaded landscape.
#include "scenes/scene04_landscape.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/audio_engine.h"
#include "audio/sound.h"
#include "clock/frame_clock.h"
#include "scenes/scenes.h"
#include "scenes/toolkit.h"
#include "video/draw.h"

namespace {

// Renders a flight over a wrapping height map by marching slices of the view from near to far and
// filling screen columns upward. scene4_init builds the sine table, the palette and the height and
// slope maps. Each scene4_draw derives a camera from elapsed time, casts the slices into
// frame_buffer, then handles palette and sound and presents. The static land object holds the maps
// and the per-picture tables, which must be filled before cast_slice reads them. If a map could
// not be allocated, the scene shows black.
constexpr double kTwoPi = 6.2831853;

Landscape land{TimedScene{scene_length(4), 140, 245, 3, scene4_init, scene4_draw, scene4_release,
                          clock_after_init}};

// The mask wraps negative and large indices alike, which needs kSineSteps to be a power of two.
// Values are scaled by 16384, and fill_sine_table must have run.
int32_t sine_at(int32_t index) { return land.sine_table[index & (kSineSteps - 1)]; }

void fill_sine_table() {
    for (int32_t j = 0; j < kSineSteps; ++j) {
        land.sine_table[j] = static_cast<int32_t>(std::sin(j * kTwoPi / kSineSteps) * 16384.0);
    }
}

void free_maps() {
    std::free(land.height_map);
    std::free(land.slope_map);
    land.height_map = nullptr;
    land.slope_map = nullptr;
}

// Both coordinates wrap, so the left neighbour of column 0 is the last column and slopes have no
// seam at the border.
uint8_t height_at(int32_t x, int32_t y) {
    return land.height_map[(y & (kMapSize - 1)) * kMapSize + (x & (kMapSize - 1))];
}

int8_t clamped_slope(int32_t difference) {
    // The clamp keeps the cast from wrapping: a difference of 12 gives 120, one of 13 or more
    // gives 127.
    return static_cast<int8_t>(std::clamp(10 * difference, -127, 127));
}

// The terms of the height formula, one table per term, in single precision.
struct LandscapeTerms {
    float s[256], a[256], b[256], c[256];
    int32_t d[256];
    float w[1024];
};

void build_terms(LandscapeTerms& terms) {
    for (int32_t i = 0; i < 256; ++i) {
        const double a = i * kTwoPi / 256;
        terms.s[i] = static_cast<float>(std::sin(a));
        terms.a[i] = static_cast<float>(0.55 - 0.3 * std::cos(a));
        terms.b[i] = static_cast<float>(0.22 * std::cos(2 * a));
        terms.c[i] = static_cast<float>(0.6 + 0.4 * std::cos(a));
        // A shift of 1.5 * sin(a) radians, converted to steps of the 1024-entry wave table and
        // rounded; at a quarter turn it is 244.
        terms.d[i] = static_cast<int32_t>(std::floor(1.5 * std::sin(a) * 1024 / kTwoPi + 0.5));
    }
    for (int32_t j = 0; j < 1024; ++j) terms.w[j] = static_cast<float>(std::sin(j * kTwoPi / 1024));
}

// x and y must be 0..255, as some tables are indexed without a mask. The factors of x and y are
// whole numbers and the sine indices wrap, so the land repeats every 256 cells and its edges join.
uint8_t landscape_height(const LandscapeTerms& t, int32_t x, int32_t y) {
    using Wide = long double;
    const Wide s1 = t.s[(3 * y + 5 * x) & 255];
    const Wide s2 = t.s[(53 - 9 * y + 7 * x) & 255];
    const Wide s3 = t.s[(17 * y + 23 * x) & 255];
    const Wide s4 = t.s[(29 * y - 11 * x) & 255];
    const Wide w = t.w[(8 * y + t.d[x]) & 1023];
    const Wide sum = Wide(t.b[x]) * t.c[y] + t.a[x] + Wide(0.16f) * w + Wide(0.07f) * s1 +
                     Wide(0.05f) * s2;
    const Wide v = Wide(95.0f) * sum + Wide(1.5f) * s3 * s4;
    return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(v), 0, 255));
}

bool palette_black(int32_t first, int32_t last) {
    for (int32_t i = first * 3; i < (last + 1) * 3; ++i) {
        if (land.palette[i] != 0) return false;
    }
    return true;
}

// Scales shade k by daylight m, then by 126 / 280: shade 170 in full daylight gives 76. Both
// divisions truncate, so the order matters.
int32_t dimmed_colour(int32_t k, int32_t m) { return (k * m / 1000) * 126 / 280; }

// Screen rows of every height for the slice at depth t:
// (eye - lift) * 120 / t + 30, truncated toward zero. The numerators stay
// below 2^16 in magnitude and t below 256, where multiplying by
// m = floor(2^32 / t) + 1 and keeping the high 32 bits gives exactly
// floor(|n| / t); that saves a division per height and slice.
void fill_screen_rows(int32_t eye, int32_t t) {
    const uint64_t m = (uint64_t{1} << 32) / static_cast<uint64_t>(t) + 1;
    for (int32_t k = 0; k < 256; ++k) {
        // The bound holds for cameras from landscape_camera: eye is 132..168 and lift at most 306,
        // so the magnitude is at most 174 * 120 = 20880.
        const int32_t n = (eye - land.lift[k]) * 120;
        const uint32_t magnitude = static_cast<uint32_t>(n < 0 ? -n : n);
        const int32_t q = static_cast<int32_t>((magnitude * m) >> 32);
        land.screen_row[k] = (n < 0 ? -q : q) + 30;
    }
}

// One depth slice of the march: 320 samples along a line across the view.
void cast_slice(const LandscapeCamera& cam, int32_t t) {
    const int32_t kc = sine_at(cam.heading + 256);
    const int32_t ks = sine_at(cam.heading);
    // The view direction is (kc, ks). Adding (-ks, kc) of equal length gives the left edge, and
    // dx, dy cross to the right edge in 320 steps, so the view spans 90 degrees. As 4 * 16384 is
    // 65536, t counts map cells in 16.16 fixed point.
    int32_t x = cam.x + 4 * t * (kc - ks);
    int32_t y = cam.y + 4 * t * (ks + kc);
    const int32_t dx = 4 * ((2 * t * ks) / 320);
    const int32_t dy = 4 * ((-2 * t * kc) / 320);
    // Darkens with distance, squared: f is 252 at t = 2, 64 at t = 110 and 0 at t = 219.
    const int32_t g = 256 - t * 256 / 220;
    const int32_t f = g * g / 256;
    fill_screen_rows(cam.eye, t);

    const uint8_t* heights = land.height_map;
    const int8_t* slopes = land.slope_map;
    const int32_t* rows = land.screen_row;
    const int32_t* shades = land.shade_colour;
    int32_t* tops = land.column_top;
    uint8_t* const screen = frame_buffer;
    for (int32_t col = 0; col < 320; ++col, x += dx, y += dy) {
        const int32_t texel = ((y >> 16) & 255) * kMapSize + ((x >> 16) & 255);
        int32_t r = rows[heights[texel]];
        const int32_t top = tops[col];
        // Nearer slices already cover this height, so the sample is hidden.
        if (r >= top) continue;
        const int32_t sx = slopes[2 * texel];
        const int32_t sy = slopes[2 * texel + 1];
        // Slope times light direction, around 170 for flat ground; slopes turned far from the
        // light are cut off at 0.
        const int32_t s = std::max(((sy * cam.ly + sx * cam.lx) >> 5) + 170, 0);
        const int32_t k = s * f / 256;
        // Shades beyond the table go through the same function, so both ways give the same colour.
        int32_t colour = k < kShadeColours ? shades[k] : dimmed_colour(k, cam.daylight);
        // Land uses 1..127, which leaves 0 to the cleared background.
        colour = std::min(colour, 126) + 1;
        // Peaks can rise above the screen; without this the pixel pointer would start before the
        // buffer.
        r = std::max(r, 0);
        uint8_t* pixel = screen + r * 320 + col;
        for (int32_t row = r; row < top; ++row, pixel += 320) *pixel = static_cast<uint8_t>(colour);
        tops[col] = r;
    }
}

}  // namespace

Landscape& landscape_state() { return land; }

void generate_landscape() {
    // Static, which keeps about 9 KB of tables off the stack.
    static LandscapeTerms terms;
    build_terms(terms);
    audio_pump();
    for (int32_t y = 0; y < kMapSize; ++y) {
        for (int32_t x = 0; x < kMapSize; ++x) land.height_map[y * kMapSize + x] = landscape_height(terms, x, y);
        audio_pump();
    }
    // A pass of its own: slopes read the next row and, by wrapping, the opposite edge, so all
    // heights must be finished.
    for (int32_t y = 0; y < kMapSize; ++y) {
        for (int32_t x = 0; x < kMapSize; ++x) {
            int8_t* slope = land.slope_map + 2 * (y * kMapSize + x);
            slope[0] = clamped_slope(height_at(x + 1, y) - height_at(x - 1, y));
            slope[1] = clamped_slope(height_at(x, y + 1) - height_at(x, y - 1));
        }
        audio_pump();
    }
}

LandscapeCamera landscape_camera(uint32_t ms) {
    LandscapeCamera cam;
    cam.heading = sine_at(static_cast<int32_t>(ms / 23)) / 230 + 768;
    cam.x = sine_at(static_cast<int32_t>(ms / 31)) * 900 + 0x800000;
    const int32_t map_y = 240 - static_cast<int32_t>(ms / 80);
    // The row falls by one cell per 80 ms and turns negative after 19.2 s; shifting it as unsigned
    // keeps the bits, and cast_slice masks the cell.
    cam.y = static_cast<int32_t>(static_cast<uint32_t>(map_y) << 16);
    cam.alt = sine_at(static_cast<int32_t>(ms / 9)) * 200 / 16384 + 1000;
    cam.eye = sine_at(static_cast<int32_t>(ms / 15)) * 18 / 16384 + 150;
    // The two indices lie 256 steps apart, and the shift brings each component to at most 128 in
    // magnitude.
    cam.lx = sine_at(static_cast<int32_t>(ms / 18) + 356) >> 7;
    cam.ly = sine_at(static_cast<int32_t>(ms / 18) + 100) >> 7;
    const int32_t late = static_cast<int32_t>(ms) - 13000;
    // Full until 13000 ms, 500 at 15750 ms, 0 from 18500 ms.
    cam.daylight = ms <= 13000 ? 1000 : std::max(1000 - late * 1000 / 5500, 0);
    return cam;
}

int32_t draw_landscape(const LandscapeCamera& cam) {
    const int32_t m = cam.daylight;
    std::fill(std::begin(land.column_top), std::end(land.column_top), 200);
    clear_frame(0);

    // Once every colour the land could take is black, there is nothing to cast.
    const int32_t top = std::min((m * 1199 / 1000) * 126 / 280, 126);
    if (palette_black(0, top + 1)) return 0;

    for (int32_t k = 0; k < 256; ++k) land.lift[k] = k * cam.alt / 1000;
    for (int32_t k = 0; k < kShadeColours; ++k) land.shade_colour[k] = dimmed_colour(k, m);

    // Front to back: a column is only filled above what nearer slices covered.
    int32_t dt = 1;
    // Steps widen with distance to save work where the land is small and dark: slices 2..31 by 1,
    // then up to 91 by 2, up to 151 by 3 and up to 219 by 4.
    for (int32_t t = 2; t < 220;) {
        cast_slice(cam, t);
        t += dt;
        if (t > 30) dt = 2;
        if (t > 90) dt = 3;
        if (t > 150) dt = 4;
    }
    return 1;
}

void scene4_init() {
    land.fade_cue_done = 0;
    fill_sine_table();

    build_warm_ramp(land.palette);
    open_scene_in_black(land.palette);

    land.height_map = static_cast<uint8_t*>(scene_allocate(kMapTexels));
    land.slope_map = static_cast<int8_t*>(scene_allocate(2 * kMapTexels));
    if (land.height_map && land.slope_map) generate_landscape();

    land.breath_sound = load_sound("audios\\souffle.wav");
    if (land.breath_sound >= 0) {
        play_sound_full(land.breath_sound, kSoundLoop | kSoundProtected, 0, 128);
        ramp_sound_volume(land.breath_sound, 150, 4000);
    }
}

void scene4_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress) {
    // Covers a failed allocation of either map, and also a draw after scene4_release, since
    // free_maps clears both pointers.
    if (!land.height_map || !land.slope_map) {
        present_black_frame();
        return;
    }
    draw_landscape(landscape_camera(ticks_to_ms(elapsed)));
    show_phase_palette(land.palette, phase, progress);
    fade_sound_at_closing(land.breath_sound, phase, land.fade_cue_done, 3500);
    present_frame();
}

void scene4_release() {
    free_maps();
    if (land.breath_sound >= 0) free_sound(land.breath_sound);
    land.breath_sound = -1;
}

void scene04_tick() { run_timed_scene(land.timed); }
