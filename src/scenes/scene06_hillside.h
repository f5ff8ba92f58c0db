// Scene 6: a hilly profile lit from the right pans slowly left while a long
// dark shape glides along the ground, casting its shadow, then rises away; a
// skin drum beats, a little higher each time.
#pragma once

#include <cstdint>

#include "shell/sequencer.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

constexpr int32_t kProfileLength = 1500;
constexpr int32_t kShapeWidth = 120;

struct Hillside {
    TimedScene timed;
    Palette palette{};
    int16_t profile[kProfileLength] = {};
    // Per screen column, rebuilt every picture.
    int32_t ground[320] = {};        // profile height under the column
    int32_t ground_top[320] = {};    // first row of the ground
    int32_t shape_top[320] = {};     // rows of the shape, -1 where there is none
    int32_t shape_bottom[320] = {};
    uint8_t has_shape[320] = {};     // the shape covers this column (it may be off screen)
    int32_t drum_sound = -1;
    int32_t next_drum_ms = 0;
};

Hillside& hillside_state();

// The pan of the profile at ms: 0 at the start, easing out to 1160 at 13 s.
int32_t pan_offset(int32_t ms);

void scene6_init();
void scene6_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress);
void scene6_release();

// The column tables for ms: ground under the panned profile, shape rows.
void place_hillside_columns(int32_t ms);
// The ground from the column tables, right to left, with the shadows cast by
// the hills and the shape for light from the right.
void draw_hillside_ground();
// The shape's body and light rim, clipped to the screen.
void draw_hillside_shape();
// The hillside picture for ms, with the drum cue due by then; no palette,
// no presentation.
void draw_hillside(int32_t ms);
