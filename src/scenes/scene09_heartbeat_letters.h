// Scene 9: the word AMOUR beats with a heart that quickens from one beat a
// second to one every 0.55 s. Each beat swells and brightens the letters and
// releases an outline copy of the word that grows and fades; the colours move
// from a pale warm ramp to a red one. The music of the first half fades out.
#pragma once

#include <cstdint>

#include "scenes/toolkit.h"
#include "shell/sequencer.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

constexpr int32_t kEchoSlots = 8;
constexpr int32_t kEchoLifeMs = 1200;
constexpr int32_t kBeatSwellMs = 350;

struct HeartbeatLetters {
    TimedScene timed;
    SceneRandom random;
    LetterMaskSet letters{"AMOUR", 5};
    Palette palette_calm{};
    Palette palette_red{};
    Palette palette_out{};
    int32_t coeur_sound = -1;
    int32_t next_beat = 0;      // ms of the planned next beat
    int32_t last_beat = -10000; // ms of the latest beat
    int32_t beat_count = 0;
    int32_t echo_ring[kEchoSlots] = {};  // times of the latest beats, written in turn
    int32_t echo_count = 0;              // entries ever written
    int32_t echoes_recorded = 0;         // beats already copied into the ring
};

// The scene's state (tests look inside and may set it up).
HeartbeatLetters& heartbeat_letters_state();

// Swell of the latest beat at t ms: 1000 at the beat, falling to 0 over 350 ms.
int32_t scene9_beat_envelope(int32_t t);

void scene9_init();
// The picture at t ms: the beat due by then, the echoes, the word, and
// palette_out blended for the moment. No palette sent, no presentation.
void draw_heartbeat_letters(int32_t t);
void scene9_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress);
void scene9_release();
