// Scene 11: two large eyes face each other across the black screen, the left
// one high with a warm iris, the right one low with a cool, mirrored one. They
// drift toward each other while their pupils widen; a heart beats every
// 1.6 s, louder each time, and on every beat the picture flashes and both
// eyes twitch one pixel sideways.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scenes/toolkit.h"
#include "shell/sequencer.h"
#include "video/draw.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

constexpr int32_t kIrisSize = 81;
constexpr int32_t kIrisRadius = 40;
constexpr int32_t kRayNoiseCount = 256;
constexpr int32_t kEyeHalfWidth = 92;
constexpr uint8_t kWarmIrisBase = 1;
constexpr uint8_t kCoolIrisBase = 64;
constexpr uint8_t kEyeWhiteBase = 128;
constexpr uint8_t kHighlightColour = 200;

struct TwoEyes {
    TimedScene timed;
    SceneRandom random;
    Palette palette{};
    Palette shown_palette{};
    Image iris_left;
    Image iris_right;
    int32_t irises_ready = 0;
    int32_t ray_noise[kRayNoiseCount] = {};
    int32_t heart_sound = -1;
    int32_t next_beat_ms = 0;
    int32_t last_beat_ms = -10000;
    int32_t beat_count = 0;
};

// The scene's state (tests look inside and may set it up).
TwoEyes& two_eyes_state();

// Black, the warm and cool iris ramps, the whites of the eyes, the highlight.
void build_two_eyes_palette(Palette& palette);

// Draws 256 noise values, smooths them twice around the circle, and paints an
// 81 x 81 rayed disc of colours base + 1 .. base + 62 on transparent 0,
// mirrored left to right when asked. 1 on success, 0 when the pixels cannot
// be allocated (the noise is drawn in any case). Feeds the sound.
int32_t make_iris(Image& image, int32_t base, int32_t mirrored);

// Lid opening of an eye centred on column cx: top and bottom (exclusive) rows
// at column x.
int32_t lid_top(int32_t x, int32_t cx, int32_t cy);
int32_t lid_bottom(int32_t x, int32_t cx, int32_t cy);

// One eye: its white, the iris toward dir (+1 left eye, -1 right eye) with
// the pupil and highlight, and the lids cut out of the iris square.
void draw_eye(int32_t cx, int32_t cy, const Image& image, int32_t dir, int32_t pupil, int32_t tint);

void scene11_init();
// The picture at ms: the beat due by then, both eyes, and shown_palette
// with the flash. No palette sent, no presentation.
void draw_two_eyes(int32_t ms);
void scene11_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress);
void scene11_release();
