// Scene 4: a low flight over an endless rolling landscape, ray cast column by
// column from a height map, lit from a turning direction, slowly darkening.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/sequencer.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

constexpr int32_t kMapSize = 256;
constexpr int32_t kMapTexels = kMapSize * kMapSize;
constexpr int32_t kSineSteps = 1024;
constexpr int32_t kShadeColours = 1200;

// Where the landscape is seen from for one picture (16.16 map coordinates).
struct LandscapeCamera {
    int32_t heading = 0;  // sine table index
    int32_t x = 0;
    int32_t y = 0;
    int32_t alt = 0;      // altitude factor, thousandths
    int32_t eye = 0;      // eye level
    int32_t lx = 0;       // light direction
    int32_t ly = 0;
    int32_t daylight = 0; // m, 0..1000
};

struct Landscape {
    TimedScene timed;
    Palette palette{};
    uint8_t* height_map = nullptr;  // 256 x 256 heights, row-major, wrapping
    int8_t* slope_map = nullptr;    // per texel: horizontal then vertical slope
    int32_t sine_table[kSineSteps] = {};
    int32_t column_top[320] = {};
    int32_t lift[256] = {};
    int32_t screen_row[256] = {};
    int32_t shade_colour[kShadeColours] = {};
    int32_t breath_sound = -1;
    uint32_t fade_cue_done = 0;
};

Landscape& landscape_state();

void scene4_init();
void scene4_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress);
void scene4_release();

// Fills height_map and slope_map (both allocated), feeding the sound.
void generate_landscape();
// Camera, light and daylight at ms after the generation.
LandscapeCamera landscape_camera(uint32_t ms);
// The picture from camera: the frame cleared and the land cast from it,
// unless no colour that could appear is visible. Returns 1 when rays were
// cast, 0 when the picture was skipped. Needs both maps.
int32_t draw_landscape(const LandscapeCamera& camera);
