// Scene 1: faint motes of dust drifting right to left over black, and a
// point of light that swells, flickers, wanders and dies away, marked by
// three chimes. Starts the music that plays on under the next scenes.
#pragma once

#include <cstdint>

#include "scenes/toolkit.h"
#include "shell/sequencer.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

constexpr int32_t kMoteCount = 70;

struct Mote {
    int32_t x = 0;      // 1/256 pixel, 0 .. 81919
    int32_t y = 0;      // row 0..199
    int32_t speed = 0;  // 4..17
    int32_t shade = 0;  // 0..15
};

struct PointOfLight {
    TimedScene timed;
    SceneRandom random;
    int32_t point_sound = -1;
    int32_t cue = 0;  // chimes played, 0..3
    Mote motes[kMoteCount];
};

// The scene's state (tests look inside and may set it up).
PointOfLight& point_of_light_state();

// Entries first..last run from (r0, g0, b0) to (r1, g1, b1), both ends
// written; a single entry takes the first colour.
void ramp_palette_range(Palette& palette, int32_t first, int32_t last, int32_t r0, int32_t g0,
                        int32_t b0, int32_t r1, int32_t g1, int32_t b1);

// Brightness of the point, 0..1000, at ms of scene time.
int32_t light_envelope(uint32_t ms);

void scene1_init();
// The picture at elapsed ticks: the chime due by then, the dust moved and
// drawn, the point of light. No palette, no presentation.
void draw_point_of_light(uint32_t elapsed);
void scene1_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress);
void scene1_release();
