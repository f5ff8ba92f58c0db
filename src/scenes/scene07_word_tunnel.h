// Scene 7: a textured tunnel seen from inside, turning and flowing toward
// the viewer, with the words AMOUREUX and AMOUREUSE floating in front; the
// letters gather on an ellipse, glow, and the figure shrinks away. A drone
// rises and glides under it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scenes/toolkit.h"
#include "shell/sequencer.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

constexpr int32_t kTunnelTextureSize = 256;
constexpr int32_t kTunnelTextureBytes = kTunnelTextureSize * kTunnelTextureSize;
constexpr int32_t kShadeLevels = 16;

// Letter indices into "AMOUREXS".
constexpr int32_t WORD_AMOUREUX[8] = {0, 1, 2, 3, 4, 5, 3, 6};
constexpr int32_t WORD_AMOUREUSE[9] = {0, 1, 2, 3, 4, 5, 3, 7, 5};

// Palette ranges of the two words, recomputed on every step.
constexpr int32_t kUpperWordFirst = 200;
constexpr int32_t kUpperWordCount = 32;
constexpr int32_t kLowerWordFirst = 232;
constexpr int32_t kLowerWordCount = 24;

struct GlowColour {
    int32_t red, green, blue;
};
constexpr GlowColour GLOW_TARGET = {44, 30, 40};

struct WordTunnel {
    TimedScene timed;
    SceneRandom random;
    LetterMaskSet letters{"AMOUREXS", 8};
    Palette palette{};
    uint8_t* angle_table = nullptr;     // per pixel: 256 units per turn around the centre
    uint8_t* depth_table = nullptr;     // per pixel: 0..255, larger toward the centre
    uint8_t* tunnel_texture = nullptr;  // 256 rows (depth) x 256 columns (angle), 2..127
    uint8_t shade_table[kShadeLevels * 256] = {};  // colour c at light level s: [s * 256 + c]
    uint8_t depth_level[256] = {};                 // light level per depth
    int32_t bubbles_sound = -1;
    int32_t drone_sound = -1;
    int32_t bubbles_played = 0;
    int32_t fade_started = 0;
};

// The scene's state (tests look inside and may set it up).
WordTunnel& word_tunnel_state();

void scene7_init();
void scene7_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress);
void scene7_release();

// Fill the allocated angle and depth tables, then the texture and the shade
// table; both feed the sound as they go.
void build_tunnel_tables();
void build_tunnel_texture();

// The picture at t ms: the tunnel over the whole screen, the palette ranges
// of the words and the letters. Needs the three tables.
void draw_word_tunnel(uint32_t t);

// 0 below 0, 1 above 1, (3 - 2x) x^2 between.
float smoothstep(float x);
// Writes count entries from first: the base colour darkened toward the
// first entry, moved toward GLOW_TARGET and brightened at the top as x grows.
void range_glow(Palette& palette, int32_t first, int32_t count, GlowColour base, float x);
