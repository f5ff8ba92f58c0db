// Scene 3: a field of stars rushing toward the viewer, streaking at high
// speed, toward a warm glow that swells at the centre; a breath rises and
// falls in pitch with the flight.
#pragma once

#include <cstdint>

#include "scenes/toolkit.h"
#include "shell/sequencer.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

constexpr int32_t kStarCount = 320;

struct Star {
    int32_t x = 0;       // -2000..2000
    int32_t y = 0;       // -1250..1250
    int32_t z = 0;       // depth, up to 4096
    int32_t prev_x = -1; // screen position drawn on the previous frame, -1 = none
    int32_t prev_y = 0;
};

struct StarFlight {
    TimedScene timed;
    Palette palette{};
    Star stars[kStarCount];
    int32_t breath_sound = -1;
    uint32_t pitch_cue_done = 0;
    uint32_t fade_cue_done = 0;
    SceneRandom random;
};

// The scene's state (tests look inside and may set it up).
StarFlight& star_flight_state();

// Flight speed in depth units per tick at ms of scene time: rising from 8 to
// 78 over 4 s, cruising until 8.5 s, back down to 8 by 12 s.
int32_t flight_speed(int32_t ms);

void scene3_init();
void scene3_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress);
void scene3_release();

// The picture for ms of scene time: the pitch cue, then the glow and the
// stars moved and drawn into frame_buffer. No palette, no presentation.
void draw_star_flight(uint32_t ms);
