// Scene 5: plucked letter strings.
#include "scenes/scene05_strings.h"

#include <algorithm>
#include <cmath>

#include "audio/sound.h"
#include "clock/frame_clock.h"
#include "scenes/scenes.h"
#include "video/draw.h"

namespace {

// Paints four rows of letters that swing up and down, and starts a pitched sound as each pluck
// falls due. The swing is worked out from the time alone for each picture, so pictures can be
// skipped without upsetting it. The sounds depend on next_cue, which moves forward until
// scene5_init resets it. scene5_draw turns elapsed ticks into milliseconds, lets draw_strings fill
// the frame, then sets the palette and presents.
PluckedStrings scene{
    TimedScene{scene_length(5), 105, 140, 2, scene5_init, scene5_draw, scene5_release},
};

constexpr float kPi = 3.14159f;

float string_size(int32_t i) { return 13.0f + 4.0f * static_cast<float>(i); }
float string_line(int32_t i) { return 38.0f + 42.0f * static_cast<float>(i); }
float letter_x(float size, int32_t j) { return static_cast<float>(j) * size * 0.6f; }

// Expects d in 0..4000, which string_envelope ensures; later values would come out negative. For
// example, 150 gives 500 on the rise and 3300 gives 500 on the decay.
int32_t pluck_value(int32_t d) {
    if (d < 300) return d * 1000 / 300;
    if (d < 2600) return 1000;
    return (4000 - d) * 1000 / 1400;
}

// Starts every pluck whose time has come (several after skipped steps).
void play_due_plucks(uint32_t t) {
    // The index is tested first so PLUCK_CUES is not read past its end. A cue is used up even when
    // its sound failed to load, otherwise this loop would not end.
    while (scene.next_cue < kPluckCount && t >= PLUCK_CUES[scene.next_cue].time_ms) {
        if (scene.corde_sound >= 0) {
            play_sound_full(scene.corde_sound, 0, 130,
                            STRING_PITCH[PLUCK_CUES[scene.next_cue].string]);
        }
        scene.next_cue += 1;
    }
}

// A resting string is one copy per letter; a vibrating one has dark copies
// at both extremes of the swing and a bright one at the sawtooth's place,
// the swing scaled by a half sine along the string.
void draw_string(int32_t i, uint32_t t, int32_t saw) {
    const float size = string_size(i);
    const float y = string_line(i);
    // Lower strings swing wider: 5 pixels for string 0 and 11 for string 3 at full envelope. The
    // division truncates, so string 0 counts as resting once its envelope is below 200.
    const int32_t amp = (2 * i + 5) * string_envelope(i, t) / 1000;
    const int32_t wob = saw * amp / 100;
    const int32_t count = string_letter_count(i);
    for (int32_t j = 0; j < count; ++j) {
        const float cx = letter_x(size, j) + size * 0.3f;
        const float s = std::sin(cx * kPi / 320.0f);
        const int32_t letter = j % 5;
        if (amp >= 1) {
            draw_letter(scene.letters, letter, cx, y - amp * s, size, size, 0, 3, 12, 0);
            draw_letter(scene.letters, letter, cx, y + amp * s, size, size, 0, 3, 12, 0);
            draw_letter(scene.letters, letter, cx, y + wob * s, size, size, 0, 30, 32, 0);
        } else {
            draw_letter(scene.letters, letter, cx, y, size, size, 0, 20, 28, 0);
        }
    }
}

}  // namespace

PluckedStrings& plucked_strings_state() { return scene; }

int32_t string_envelope(int32_t i, uint32_t t) {
    int32_t envelope = 0;
    for (const PluckCue& cue : PLUCK_CUES) {
        if (cue.string != i || t < cue.time_ms) continue;
        const uint32_t d = t - cue.time_ms;
        if (d <= 4000) envelope = std::max(envelope, pluck_value(static_cast<int32_t>(d)));
    }
    return envelope;
}

// String 0 has size 13 and spacing 7.8, so counting stops at the first j where 7.8 * j reaches
// 333, which is 43.
int32_t string_letter_count(int32_t i) {
    const float size = string_size(i);
    int32_t j = 0;
    while (letter_x(size, j) < size + 320.0f) ++j;
    return j;
}

void scene5_init() {
    scene.random.rand_state = 6868;
    rand_below(scene.random, 1);
    scene.next_cue = 0;

    scene.palette.fill(0);
    palette_gradient(scene.palette, 1, 63, 2, 1, 0, 63, 58, 44);
    open_scene_in_black(scene.palette);

    build_letter_masks(scene.letters);
    scene.corde_sound = load_sound("audios\\corde.wav");
}

void draw_strings(uint32_t t) {
    play_due_plucks(t);
    clear_frame(0);
    // Runs from -100 to 99 and restarts about every 54 ms; at 50 ms, 185 - 100 gives 85.
    const int32_t saw = static_cast<int32_t>((t * 37u / 10u) % 200u) - 100;
    for (int32_t i = 0; i < kStringCount; ++i) draw_string(i, t, saw);
}

void scene5_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress) {
    draw_strings(ticks_to_ms(elapsed));

    show_phase_palette(scene.palette, phase, progress);
    present_frame();
}

void scene5_release() {
    if (scene.corde_sound >= 0) free_sound(scene.corde_sound);
    scene.corde_sound = -1;
}

void scene05_tick() { run_timed_scene(scene.timed); }
