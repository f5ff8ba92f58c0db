// Scene 6: silhouette on a lit hillside.
#include "scenes/scene06_hillside.h"

#include <algorithm>
#include <cmath>

#include "audio/audio_engine.h"
#include "audio/sound.h"
#include "clock/frame_clock.h"
#include "scenes/scenes.h"
#include "scenes/toolkit.h"
#include "video/draw.h"

namespace {

// Paints a panned terrain and a dark shape column by column, with shadows found in a single sweep.
// scene6_init computes the long profile once; each picture then derives its column tables from it
// in place_hillside_columns, and both drawing passes read those tables, so that call comes first.
// The ground is painted before the shape, which overwrites it. Apart from these tables,
// next_drum_ms is what carries over from one picture to the next.
Hillside hill{TimedScene{scene_length(6), 105, 140, 2, scene6_init, scene6_draw, scene6_release}};

float gauss(float x, float centre, float width) {
    const float q = (x - centre) / width;
    return std::exp(-(q * q));
}

int16_t profile_height(int32_t i) {
    const float x = static_cast<float>(i);
    float v = 30.0f * gauss(x, 150.0f, 260.0f) + 60.0f + 62.0f * gauss(x, 560.0f, 120.0f) -
              22.0f * gauss(x, 760.0f, 90.0f) + 34.0f * gauss(x, 1060.0f, 200.0f) -
              16.0f * gauss(x, 1290.0f, 9.0f) + 4.0f * gauss(x, 1302.0f, 6.0f);
    v = v + 0.6f * std::sin(0.21f * x) * std::sin(0.037f * x);
    v = v * 1.3f;
    // Heights are stored in quarter pixels and divided back by 4 for screen rows. The raised terms
    // add up to less than 191, so the result stays under 1000 and fits int16_t.
    v = v * 4.0f;
    return static_cast<int16_t>(v);
}

void build_profile() {
    for (int32_t i = 0; i < kProfileLength; ++i) {
        hill.profile[i] = profile_height(i);
        if (i % 16 == 0) audio_pump();
    }
}

void beat_drum(int32_t ms) {
    if (ms >= hill.next_drum_ms && ms < 10500 && hill.drum_sound >= 0) {
        play_sound_full(hill.drum_sound, 0, 140, ms / 200 + 150);
        // The next beat is counted from the one just played, so a late picture delays those after
        // it instead of bunching them. Beats on time fall at 1800, 3500 and so on to 10300 ms.
        hill.next_drum_ms = ms + 1700;
    }
}

// Height of the shape's body in column i of its 120: four soft humps, then a
// raised right end that thins out.
int32_t shape_thickness(int32_t i) {
    const int32_t hs = i < 80 ? static_cast<int32_t>(
                                    std::fabs(std::sin(static_cast<float>(i) * 3.14159f / 20.0f)) * 7.0f)
                              : 14 - (i - 80) / 4;
    // The first six columns taper from nothing: column 3 has hs = 3, so (3 + 9) * 3 / 6 gives 6
    // rows.
    return i < 6 ? (hs + 9) * i / 6 : hs + 9;
}

int32_t lit_colour(int32_t d, int32_t tilt) { return d < 2 ? 118 : std::max(2 * tilt + 74 - d, 8); }
int32_t shadow_colour(int32_t d) { return d < 2 ? 22 : 12 - d / 8; }

}  // namespace

Hillside& hillside_state() { return hill; }

// At 6500 ms, a and r are both 500, so the result is 750 * 1160 / 1000 = 870.
int32_t pan_offset(int32_t ms) {
    const int32_t a = std::min(ms * 1000 / 13000, 1000);
    const int32_t r = 1000 - a;
    return (1000 - r * r / 1000) * 1160 / 1000;
}

void scene6_init() {
    hill.next_drum_ms = 1800;
    build_warm_ramp(hill.palette);
    // Entry 2 is reserved for the shape's body, so it is overwritten after the ramp is built.
    hill.palette[2 * 3 + 0] = 3;
    hill.palette[2 * 3 + 1] = 1;
    hill.palette[2 * 3 + 2] = 1;
    open_scene_in_black(hill.palette);
    build_profile();
    hill.drum_sound = load_sound("audios\\peau.wav");
}

void place_hillside_columns(int32_t ms) {
    const int32_t pan = pan_offset(ms);
    const int32_t w = ms * 230 / 13000 + 20;
    // The rise is quadratic: nothing at 9500 ms, 204 rows at 13000 ms, enough to carry the shape
    // off the top.
    const int32_t lift = ms > 9500 ? (ms - 9500) * (ms - 9500) / 60000 : 0;
    for (int32_t x = 0; x < 320; ++x) {
        const int32_t g = hill.profile[std::min(pan + x, kProfileLength - 1)];
        hill.ground[x] = g;
        hill.ground_top[x] = 200 - g / 4;
        hill.shape_top[x] = -1;
        hill.shape_bottom[x] = -1;
        const int32_t i = x - w;
        // Presence needs its own flag because the lifted shape can have negative rows, so -1 alone
        // does not tell an empty column from one above the screen.
        hill.has_shape[x] = i >= 0 && i < kShapeWidth;
        if (!hill.has_shape[x]) continue;
        const int32_t rise = i > 80 ? (i - 80) / 2 : 0;
        hill.shape_bottom[x] = hill.ground_top[x] - 1 - lift;
        hill.shape_top[x] = hill.shape_bottom[x] - shape_thickness(i) - rise;
    }
}

void draw_hillside_ground() {
    // The shadow line falls one row per column away from the light; a column
    // whose ground lies below it is in shadow.
    int32_t shadow_line = -1000;
    for (int32_t x = 319; x >= 0; --x) {
        // Tested before the line takes in this column, so a column does not shade itself. The
        // slack of 6 quarter pixels keeps small dips lit: beside a height of 400, 395 is lit and
        // 393 is not.
        const bool lit = hill.ground[x] >= shadow_line - 6;
        shadow_line = std::max(shadow_line - 4, hill.ground[x]);
        // Converts the shape's top row to the profile's quarter pixels, so row 120 becomes 320 and
        // can be compared with ground heights.
        if (hill.has_shape[x]) shadow_line = std::max(shadow_line, (200 - hill.shape_top[x]) * 4);
        // The two columns at each edge lack a neighbour two steps away and count as level.
        const int32_t tilt = x >= 2 && x <= 317 ? hill.ground[x + 2] - hill.ground[x - 2] : 0;
        const int32_t top = hill.ground_top[x];
        for (int32_t y = top; y < 200; ++y) {
            const int32_t d = y - top;
            // Deep shadow goes negative, for example 12 - 160 / 8 = -8, and is raised to 3. That
            // floor also keeps the ground off entry 2.
            const int32_t colour = std::clamp(lit ? lit_colour(d, tilt) : shadow_colour(d), 3, 126);
            frame_buffer[y * 320 + x] = static_cast<uint8_t>(colour);
        }
    }
}

void draw_hillside_shape() {
    for (int32_t x = 0; x < 320; ++x) {
        if (!hill.has_shape[x]) continue;
        const int32_t top = hill.shape_top[x];
        const int32_t first = std::max(top, 0);
        const int32_t last = std::min(hill.shape_bottom[x], 199);
        for (int32_t y = first; y <= last; ++y) frame_buffer[y * 320 + x] = 2;
        if (top >= 0 && top <= 199) {
            // A higher column to the right dims the rim. The empty column past the shape's right
            // end holds -1, which counts as higher, so that end is dimmed too.
            const bool rim_falls = x < 319 && hill.shape_top[x + 1] < top;
            frame_buffer[top * 320 + x] = rim_falls ? 40 : 70;
        }
    }
}

void draw_hillside(int32_t ms) {
    beat_drum(ms);
    place_hillside_columns(ms);
    clear_frame(0);
    draw_hillside_ground();
    draw_hillside_shape();
}

void scene6_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress) {
    draw_hillside(static_cast<int32_t>(ticks_to_ms(elapsed)));
    show_phase_palette(hill.palette, phase, progress);
    present_frame();
}

void scene6_release() {
    if (hill.drum_sound >= 0) free_sound(hill.drum_sound);
    hill.drum_sound = -1;
}

void scene06_tick() { run_timed_scene(hill.timed); }
