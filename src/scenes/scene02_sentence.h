// Scene 2: a three-line sentence written letter by letter, each letter
// flashing white and settling into a shimmering warm grey, then crumbling
// into particles that drift, fall and darken, left to right.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scenes/toolkit.h"
#include "shell/sequencer.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

constexpr int32_t kSentenceLines = 3;
constexpr int32_t kMaxTextParticles = 2500;

// One lit pixel of the written text.
struct TextParticle {
    int16_t x = 0;       // place in the written text
    int16_t y = 0;
    int16_t letter = 0;  // global letter index (earlier lines first)
    int16_t vx = 0;      // -15..-2
    int16_t vy = 0;      // -2..6
    int16_t delay = 0;   // ms before it starts to move, after 8.2 s
};

static_assert(sizeof(TextParticle) == 12);

struct SentenceLine {
    const char* text;  // code page 437
    int32_t y;
};

// The sentence: « = 0xAE, » = 0xAF, é = 0x82.
constexpr SentenceLine kSentence[kSentenceLines] = {
    {"Dans l'expression \xAE faire l'amour \xAF", 72},
    {"on d\x82signe l'acte", 96},
    {"et le sentiment.", 120},
};

struct Sentence {
    TimedScene timed;
    SceneRandom random;
    Palette palette{};
    TextParticle* particles = nullptr;  // kMaxTextParticles records
    int32_t particle_count = 0;
    int32_t line_start[kSentenceLines + 1] = {};  // first letter of each line, then the total
    int32_t point_sound = -1;
    int32_t cue = 0;  // lines announced, 0..3
};

// The scene's state (tests look inside and may set it up).
Sentence& sentence_state();

void scene2_init();
// The picture at elapsed ticks: the cues due by then and the letters or
// their particles. No palette, no presentation.
void draw_sentence(uint32_t elapsed);
void scene2_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress);
void scene2_release();
