// Scene 10: a wavering vertical seam splits two scrolling textured surfaces,
// warm on the left and cold on the right. Six times teeth close in on the
// seam from both sides; a clap sounds, the picture flashes and dark red dots
// are left beside the seam.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scenes/toolkit.h"
#include "shell/sequencer.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

constexpr int32_t kClapCount = 6;
constexpr int32_t CLAP_TIMES[kClapCount] = {3800, 6400, 8900, 11000, 12900, 14600};
constexpr int32_t kMaxDots = 60;
constexpr int32_t kDotLifeMs = 5000;
constexpr int32_t kFlashMs = 120;
constexpr int32_t kTeethMs = 450;
constexpr int32_t kTextureSize = 256;

constexpr uint8_t kSeamColour = 250;
constexpr uint8_t kTeethColour = 251;
constexpr uint8_t kDotColour = 252;

struct SeamDot {
    int32_t x = 0;
    int32_t y = 0;
    int32_t ms = 0;  // scene time of its clap
};

struct Seam {
    TimedScene timed;
    Palette palette{};
    Palette shown_palette{};
    int32_t wave[1024] = {};
    uint8_t* texture = nullptr;  // 256 x 256, row-major
    int32_t next_clap = 0;
    SeamDot dots[kMaxDots];
    int32_t dot_count = 0;
    int32_t last_clap_ms = 0;
    uint32_t cry_started = 0;
    int32_t breath_sound = -1;
    int32_t cry_sound = -1;
    int32_t clap_sound = -1;
    SceneRandom random;
    int32_t jx = 0;  // shake of the last picture
    int32_t jy = 0;
};

Seam& seam_state();

// Screen column of the seam on a row at ms, shifted by offset.
int32_t seam_column(int32_t row, int32_t ms, int32_t offset);
// The seam's swing at ms: grows with time, left and right.
int32_t seam_offset(int32_t ms);

void scene10_init();
void scene10_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress);
void scene10_release();

// Fills the allocated texture: noise plus three interfering waves, one
// random draw per texel, row by row, feeding the sound.
void fill_seam_texture();
// One screen row of the surfaces with the seam at column s: texel >> 1 left of
// it, the seam line, (texel >> 2) + 128 right of it. texture_row and
// texture_column are the texel coordinates shown in columns 0 of the row.
void draw_surface_row(int32_t y, int32_t s, int32_t texture_row, int32_t texture_column);
// The picture for ms, with the cry and clap cues due by then: surfaces, dots
// and teeth into frame_buffer; returns the time since the last clap. Needs
// the texture.
int32_t draw_seam(int32_t ms);
// shown_palette: palette with the side the seam swings toward at ms brighter
// and the other dimmer, flashed toward white while a clap is recent.
void build_shown_palette(int32_t ms, int32_t since_clap);
