// Scene 5: four strings of repeated AMOUR letters across the screen, plucked
// in turn; a plucked string vibrates most in the middle and not at all at
// the edges, under an envelope of fast attack, hold and slow decay.
#pragma once

#include <cstdint>

#include "scenes/toolkit.h"
#include "shell/sequencer.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

constexpr int32_t kStringCount = 4;
constexpr int32_t kPluckCount = 6;

struct PluckCue {
    uint32_t time_ms;
    int32_t string;
};

constexpr PluckCue PLUCK_CUES[kPluckCount] = {
    {1200, 1}, {3600, 0}, {6000, 2}, {8400, 1}, {10600, 3}, {12400, 1},
};

// 256 = the sample's own pitch: string 1 as recorded, string 0 a fifth up.
constexpr int32_t STRING_PITCH[kStringCount] = {384, 256, 171, 114};

struct PluckedStrings {
    TimedScene timed;
    SceneRandom random;
    LetterMaskSet letters{"AMOUR", 5};
    Palette palette{};
    int32_t corde_sound = -1;
    int32_t next_cue = 0;  // next entry of PLUCK_CUES, 0..6
};

// The scene's state (tests look inside and may set it up).
PluckedStrings& plucked_strings_state();

// Vibration envelope of string i at t ms, 0..1000: the largest of its
// plucks, each rising over 300 ms, holding until 2600 ms and dying by 4000.
int32_t string_envelope(int32_t i, uint32_t t);

// How many letters string i holds: they are 0.6 of their size apart and
// run past the right edge by one letter size.
int32_t string_letter_count(int32_t i);

void scene5_init();
// The picture at t ms: the plucks due by then and the four strings. No
// palette, no presentation.
void draw_strings(uint32_t t);
void scene5_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress);
void scene5_release();
