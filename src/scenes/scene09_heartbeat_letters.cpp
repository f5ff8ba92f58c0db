// Scene 9: heartbeat letters.
#include "scenes/scene09_heartbeat_letters.h"

#include <algorithm>

#include "audio/music.h"
#include "audio/sound.h"
#include "clock/frame_clock.h"
#include "scenes/scenes.h"
#include "video/draw.h"

namespace {

HeartbeatLetters scene{
    TimedScene{scene_length(9), 70, 0, 2, scene9_init, scene9_draw, scene9_release},
};

// Centre of letter j when the word is drawn at size (60 at rest).
float letter_centre(int32_t j, float size) {
    return 160.0f + static_cast<float>((j - 2) * 40) * size / 60.0f;
}

// Plays the beat that is due. The next one is planned from the planned time,
// not from t, so late steps do not make the heart drift; the interval shrinks
// from 1000 ms to 550 ms over the first 12 s.
void beat_if_due(int32_t t) {
    if (t < scene.next_beat) return;
    if (scene.coeur_sound >= 0) play_sound_full(scene.coeur_sound, 0, 230, 256);
    scene.beat_count += 1;
    scene.last_beat = t;
    scene.next_beat += 1000 - (t <= 12000 ? t * 450 / 12000 : 450);
}

void record_echoes() {
    while (scene.echoes_recorded < scene.beat_count) {
        scene.echo_ring[scene.echo_count % kEchoSlots] = scene.last_beat;
        scene.echoes_recorded += 1;
        scene.echo_count += 1;
    }
}

// Outline copies of the word, growing to 1.5 times its size and dimming over
// 1.2 s; visited in slot order.
void draw_echoes(int32_t t) {
    const int32_t slots = std::min(scene.echo_count, kEchoSlots);
    for (int32_t i = 0; i < slots; ++i) {
        const int32_t d = t - scene.echo_ring[i];
        if (d < 0 || d > kEchoLifeMs) continue;
        const float u = static_cast<float>(d) / 1200.0f;
        const int32_t glow = static_cast<int32_t>((1.0f - u) * 30.0f);
        const float scale = 1.0f + 0.5f * u;
        const float size = 60.0f * scale;
        for (int32_t j = 0; j < 5; ++j) {
            const float cx = 160.0f + static_cast<float>((j - 2) * 40) * scale;
            draw_letter(scene.letters, j, cx, 100.0f, size, size, 0.0f, 2, glow, 1);
        }
    }
}

}  // namespace

HeartbeatLetters& heartbeat_letters_state() { return scene; }

int32_t scene9_beat_envelope(int32_t t) {
    const int32_t d = t - scene.last_beat;
    if (d < 0 || d > kBeatSwellMs) return 0;
    return 1000 - d * 1000 / kBeatSwellMs;
}

void scene9_init() {
    scene.random.rand_state = 8383;
    rand_below(scene.random, 1);
    scene.next_beat = 600;
    scene.last_beat = -10000;
    scene.beat_count = 0;

    scene.palette_calm.fill(0);
    scene.palette_red.fill(0);
    palette_gradient(scene.palette_calm, 1, 63, 3, 2, 2, 63, 58, 50);
    palette_gradient(scene.palette_red, 1, 63, 4, 0, 0, 63, 16, 12);
    open_scene_in_black(scene.palette_calm);

    build_letter_masks(scene.letters);
    scene.echo_count = 0;
    scene.echoes_recorded = 0;
    scene.coeur_sound = load_sound("audios\\coeur.wav");
    music_fade_out(9000);
}

void draw_heartbeat_letters(int32_t t) {
    beat_if_due(t);
    const int32_t env = scene9_beat_envelope(t);
    const float heat = static_cast<float>(t) / 14000.0f;
    record_echoes();

    clear_frame(0);
    draw_echoes(t);

    // The word: 60 pixels at rest, 75 at the moment of a beat, brighter too.
    const float swell = static_cast<float>(env) / 4000.0f;
    const float size = (swell + 1.0f) * 60.0f;
    const int32_t base = env * 8 / 1000 + 24;
    for (int32_t j = 0; j < 5; ++j) {
        draw_letter(scene.letters, j, letter_centre(j, size), 100.0f, size, size, 0.0f, base, 30, 0);
    }

    const float mix = std::min(heat + swell, 1.0f);
    blend_palettes(scene.palette_out, scene.palette_calm, scene.palette_red, mix);
}

void scene9_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress) {
    draw_heartbeat_letters(static_cast<int32_t>(ticks_to_ms(elapsed)));
    if (phase == phase_in) {
        set_palette_scaled(scene.palette_out, static_cast<float>(progress) / 1000.0f);
    } else {
        set_palette(scene.palette_out);
    }
    present_frame();
}

void scene9_release() {
    if (scene.coeur_sound >= 0) free_sound(scene.coeur_sound);
    scene.coeur_sound = -1;
    music_free();
}

void scene09_tick() { run_timed_scene(scene.timed); }
