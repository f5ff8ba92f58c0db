// Scene 12: the word AMOUR trembles on a red screen while a breath rises and
// a heart beats ever faster, louder and higher. At 11 s the word bursts in a
// white flash into glowing particles that slow down, fall and cool from white
// to black; two last slow beats follow and the scene fades with the rumble.
#pragma once

#include <cstdint>

#include "scenes/toolkit.h"
#include "shell/sequencer.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

constexpr int32_t MAX_PARTICLES = 2400;
constexpr int32_t kBurstMs = 11000;
constexpr int32_t kBurstFlashMs = 400;
constexpr int32_t kFireRampFirst = 64;  // first entry of the fire ramp
constexpr int32_t kFireRampLength = 64; // entries 64..127
constexpr int32_t kCoolingStepMs = 85;

struct BurstParticles {
    float x[MAX_PARTICLES];
    float y[MAX_PARTICLES];
    float vx[MAX_PARTICLES];   // pixels per second
    float vy[MAX_PARTICLES];
    uint8_t colour_offset[MAX_PARTICLES];  // 0..11
    uint8_t size[MAX_PARTICLES];           // 1 or 2: side of the square drawn
};

struct LetterBurst {
    TimedScene timed;
    SceneRandom random;
    LetterMaskSet letters{"AMOUR", 5};
    Palette palette_red{};
    Palette palette_bright{};
    Palette palette_out{};
    int32_t coeur_sound = -1;
    int32_t souffle_sound = -1;
    int32_t claque_sound = -1;
    int32_t infra_sound = -1;
    int32_t next_beat = 300;
    int32_t last_beat = -10000;
    int32_t beat_gap = 550;     // interval that followed the latest beat
    int32_t exploded = 0;
    int32_t late_beats = 0;     // beats after the burst played, 0..2
    int32_t fade_started = 0;
    int32_t previous_t = 0;     // ms of the previous drawing step
    BurstParticles particles{};
    int32_t particle_count = 0;
};

// The scene's state (tests look inside and may set it up).
LetterBurst& letter_burst_state();

// Red ramp on 1..63 and the fire ramp on 64..127; the bright ramp on 1..63
// with the same fire ramp. Everything else black.
void build_burst_palettes(Palette& red, Palette& bright);

// Gap after a beat at t ms: 550 ms at the start, 130 ms from 11 s on.
int32_t beat_interval(int32_t t);
// Swell of the latest beat at t ms, 1000 .. 0 over 60 % of its gap.
int32_t scene12_beat_envelope(int32_t t);
// Word size at t ms with the swell env.
float letter_size(int32_t t, int32_t env);

// The word's set texels become particles flying out from the screen centre,
// letter by letter, row by row, column by column, at most MAX_PARTICLES.
// Feeds the sound after each letter.
void burst_letters(float word_size);
void move_particles(float dt);
// Particles that are on the screen and not yet cooled to black, e ms after
// the burst.
void draw_particles(int32_t e);

void scene12_init();
// The picture at t ms: the beats, the trembling word or its burst, the
// particles, late beats, palette_out with the flash. No palette sent, no
// presentation.
void draw_letter_burst(int32_t t);
void scene12_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress);
void scene12_release();
