// Scene 12: letter burst.
#include "scenes/scene12_letter_burst.h"

#include <algorithm>
#include <cmath>

#include "audio/audio_engine.h"
#include "audio/sound.h"
#include "clock/frame_clock.h"
#include "scenes/scenes.h"
#include "video/draw.h"

namespace {

// Draws a trembling word that swells with a quickening beat, then scatters it into particles once
// t reaches kBurstMs. scene12_init resets the shared scene object, builds the palettes and letter
// masks and loads the sounds, so it has to run before a draw. The exploded flag splits
// draw_letter_burst in two: the word and a palette blend before it is set, the particles and a
// fading flash after. The picture goes to the frame buffer and the colours to palette_out, which
// scene12_draw then shows. Random numbers come from one seeded stream, so the order of the draws
// shapes the picture.
LetterBurst scene{
    TimedScene{scene_length(12), 56, 105, 2, scene12_init, scene12_draw, scene12_release, clock_after_init},
};

// Time toward the burst, 0 at the start and 1 from 11 s on.
float burst_ramp(int32_t t) { return std::min(static_cast<float>(t) / 11000.0f, 1.0f); }

// Centre of letter j of the word drawn at size, without the trembling.
float letter_centre(int32_t j, float size) {
    // Letter 2 sits on the screen centre and the spacing grows with the size: at 60 the centres
    // are 80, 120, 160, 200 and 240, at 67.2 they lie 44.8 apart.
    return 160.0f + static_cast<float>((j - 2) * 40) * size / 60.0f;
}

// Each beat louder and higher than the one before, the gaps shrinking.
void beat_if_due(int32_t t) {
    // At most one beat is played per call, even when a slow frame has let several fall due.
    if (t < scene.next_beat) return;
    const float h = static_cast<float>(t) / 11000.0f;
    if (scene.coeur_sound >= 0) {
        play_sound_full(scene.coeur_sound, 0, 180 + static_cast<int32_t>(25.0f * h),
                        256 + static_cast<int32_t>(110.0f * h));
    }
    // The swell starts from the frame that really played the beat, while the schedule below
    // advances from the due time, so late frames do not make the rhythm drift.
    scene.last_beat = t;
    scene.beat_gap = beat_interval(t);
    scene.next_beat += scene.beat_gap;
}

// Ten random numbers per step, even when the amplitude is 0.
void draw_trembling_word(float ramp, int32_t env, float word_size) {
    // Halfway to the burst, ramp 0.5 gives 1, plus 1 during the strong half of a beat: a is 2,
    // spread is 5 and the offsets run from -2 to 2.
    const int32_t a = static_cast<int32_t>(ramp * ramp * 7.0f) + (env > 500 ? 1 : 0);
    const uint32_t spread = static_cast<uint32_t>(2 * a + 1);
    // The base runs from 25 to 33. With the step of 30 passed below, the top row reaches 63 at
    // most, the last entry before the fire ramp.
    const int32_t base = env * 8 / 1000 + 25;
    for (int32_t j = 0; j < 5; ++j) {
        const int32_t rx = static_cast<int32_t>(rand_below(scene.random, spread)) - a;
        const int32_t ry = static_cast<int32_t>(rand_below(scene.random, spread)) - a;
        draw_letter(scene.letters, j, letter_centre(j, word_size) + static_cast<float>(rx),
                    100.0f + static_cast<float>(ry), word_size, word_size, 0.0f, base, 30, 0);
    }
}

void blend_toward_bright(float ramp, int32_t env) {
    // At ramp 0.5 and a full swell the mix is 0.1 + 0.2125 = 0.3125. Near the burst the sum can
    // pass 1, hence the limit.
    const float mix = std::min(ramp * static_cast<float>(env) / 5000.0f + 0.85f * ramp * ramp, 1.0f);
    blend_palettes(scene.palette_out, scene.palette_red, scene.palette_bright, mix);
}

void burst(float word_size) {
    // Stays set until scene12_init, so the word is burst once per run. The size is that of the
    // current frame, so the particles start where the letters would have stood.
    scene.exploded = 1;
    burst_letters(word_size);
    if (scene.souffle_sound >= 0) ramp_sound_volume(scene.souffle_sound, 0, 250);
    if (scene.claque_sound >= 0) play_sound_full(scene.claque_sound, 0, 135, 90);
    if (scene.coeur_sound >= 0) play_sound_full(scene.coeur_sound, 0, 110, 140);
    if (scene.infra_sound >= 0) {
        play_sound_ex(scene.infra_sound, kSoundLoop | kSoundProtected, 150);
        ramp_sound_volume(scene.infra_sound, 0, 6500);
    }
}

// Two last, slow beats after the burst.
void late_beat_if_due(int32_t e) {
    // The counter lets each beat sound once. The two tests are separate, so a frame that jumps
    // past 4700 plays both.
    if (scene.late_beats == 0 && e > 3200) {
        scene.late_beats = 1;
        if (scene.coeur_sound >= 0) play_sound_full(scene.coeur_sound, 0, 120, 200);
    }
    if (scene.late_beats == 1 && e > 4700) {
        scene.late_beats = 2;
        if (scene.coeur_sound >= 0) play_sound_full(scene.coeur_sound, 0, 90, 190);
    }
}

// Every entry, 0 included, moves toward white and back over 400 ms.
void flash_palette(int32_t e) {
    if (e >= kBurstFlashMs) return;
    const int32_t left = kBurstFlashMs - e;
    for (int32_t i = 0; i < 256; ++i) {
        uint8_t* entry = scene.palette_out.data() + i * 3;
        // Works on the fresh copy of palette_red made in the same frame; on its own earlier result
        // the white would pile up. At e = 200 half the distance is left, so a component of 0
        // becomes 31.
        entry[0] = static_cast<uint8_t>(entry[0] + (63 - entry[0]) * left / kBurstFlashMs);
        entry[1] = static_cast<uint8_t>(entry[1] + (62 - entry[1]) * left / kBurstFlashMs);
        entry[2] = static_cast<uint8_t>(entry[2] + (58 - entry[2]) * left / kBurstFlashMs);
    }
}

void add_particle(float px, float py) {
    BurstParticles& p = scene.particles;
    // The direction is the one from the screen centre, blurred by -10 to 10 pixels on each axis.
    // The cast comes before the subtraction, so negative values survive.
    const float dx = static_cast<float>(static_cast<int32_t>(rand_below(scene.random, 21)) - 10) + (px - 160.0f);
    const float dy = static_cast<float>(static_cast<int32_t>(rand_below(scene.random, 21)) - 10) + (py - 100.0f);
    // The added 1 avoids a division by zero for a particle right at the centre.
    const float len = std::sqrt(dx * dx + dy * dy) + 1.0f;
    const float speed = static_cast<float>(rand_below(scene.random, 300) + 40);
    // No room is checked here: burst_letters does so before calling.
    const int32_t n = scene.particle_count;
    p.x[n] = px;
    p.y[n] = py;
    p.vx[n] = dx / len * speed;
    // The 40 taken off gives a first upward kick. With an offset of (30, 40) from the centre and a
    // speed of 102, len is 51 and the velocity is (60, 40).
    p.vy[n] = dy / len * speed - 40.0f;
    p.colour_offset[n] = static_cast<uint8_t>(rand_below(scene.random, 12));
    p.size[n] = static_cast<uint8_t>(rand_below(scene.random, 2) + 1);
    scene.particle_count += 1;
}

}  // namespace

LetterBurst& letter_burst_state() { return scene; }

void build_burst_palettes(Palette& red, Palette& bright) {
    red.fill(0);
    bright.fill(0);
    palette_gradient(red, 1, 63, 4, 0, 0, 63, 16, 12);
    palette_gradient(bright, 1, 63, 40, 12, 4, 63, 63, 58);
    // Four joined gradients of 16 entries lead from near white through orange and red to black, so
    // a particle cools simply by moving up the indices.
    palette_gradient(red, 64, 16, 63, 63, 60, 63, 52, 20);
    palette_gradient(red, 80, 16, 63, 50, 18, 60, 14, 6);
    palette_gradient(red, 96, 16, 58, 13, 6, 26, 3, 2);
    palette_gradient(red, 112, 16, 25, 3, 2, 0, 0, 0);
    // With the same fire ramp in both palettes, blending them leaves entries 64 to 127 as they
    // are.
    std::copy(red.begin() + kFireRampFirst * 3, red.begin() + (kFireRampFirst + kFireRampLength) * 3,
              bright.begin() + kFireRampFirst * 3);
}

int32_t beat_interval(int32_t t) {
    const float ramp = burst_ramp(t);
    return 550 - static_cast<int32_t>(ramp * ramp * 420.0f);
}

int32_t scene12_beat_envelope(int32_t t) {
    // A gap of 550 gives a swell of 330 ms, so 165 ms after the beat the result is 500. The gap
    // must be at least 2, or w is 0 and d = 0 divides by it; beat_interval keeps it at 130 or
    // more.
    const int32_t w = scene.beat_gap * 6 / 10;
    const int32_t d = t - scene.last_beat;
    if (d < 0 || d > w) return 0;
    return 1000 - d * 1000 / w;
}

float letter_size(int32_t t, int32_t env) {
    const float ramp = burst_ramp(t);
    // The resting size grows from 60 to 67.2, and the swell adds 10 % at first and 24 % at the
    // end, for a peak of about 83.
    return (0.12f * ramp + 1.0f) * 60.0f * ((0.14f * ramp + 0.1f) * static_cast<float>(env) / 1000.0f + 1.0f);
}

void burst_letters(float word_size) {
    scene.particle_count = 0;
    for (int32_t l = 0; l < 5; ++l) {
        const float cx = letter_centre(l, word_size);
        const uint8_t* mask = scene.letters.masks + l * MASK_BYTES;
        for (int32_t i = 0; i < MASK_SIZE; ++i) {
            for (int32_t k = MASK_GLYPH_COLUMN; k < MASK_GLYPH_COLUMN + 16; ++k) {
                // Once the arrays are full the remaining texels are passed over without drawing
                // random numbers.
                if (!mask[i * MASK_SIZE + k] || scene.particle_count >= MAX_PARTICLES) continue;
                // Texel centres are placed at the scale draw_letter uses: at size 64 a texel is 2
                // pixels wide, so k = 20 lies 9 pixels right of cx.
                const float px = (static_cast<float>(k) + 0.5f - 16.0f) * word_size / 32.0f + cx;
                const float py = (static_cast<float>(i) + 0.5f - 16.0f) * word_size / 32.0f + 100.0f;
                add_particle(px, py);
            }
        }
        audio_pump();
    }
}

void move_particles(float dt) {
    // For steps longer than 0.625 s the factor would turn negative and throw the particles
    // backwards. Drag and gravity balance at a fall of 37.5 pixels a second.
    const float damp = std::max(1.0f - 1.6f * dt, 0.0f);
    const float g = 60.0f * dt;
    BurstParticles& p = scene.particles;
    for (int32_t n = 0; n < scene.particle_count; ++n) {
        p.vx[n] = p.vx[n] * damp;
        p.vy[n] = p.vy[n] * damp + g;
        p.x[n] = p.x[n] + dt * p.vx[n];
        p.y[n] = p.y[n] + dt * p.vy[n];
    }
}

void draw_particles(int32_t e) {
    const int32_t fade = e / kCoolingStepMs;
    const BurstParticles& p = scene.particles;
    for (int32_t n = 0; n < scene.particle_count; ++n) {
        const int32_t x = static_cast<int32_t>(p.x[n]);
        const int32_t y = static_cast<int32_t>(p.y[n]);
        const int32_t s = p.size[n];
        // A square that crosses the screen edge is dropped whole, which keeps the fill below
        // inside the frame buffer.
        if (x < 0 || y < 0 || x + s > kScreenWidth || y + s > kScreenHeight) continue;
        // At e = 850 fade is 10, so an offset of 5 gives entry 79. By 5440 ms every particle has
        // passed the end of the ramp.
        const int32_t step = fade + p.colour_offset[n];
        if (step >= kFireRampLength) continue;
        for (int32_t row = y; row < y + s; ++row) {
            std::fill_n(frame_buffer + row * kScreenWidth + x, s, static_cast<uint8_t>(kFireRampFirst + step));
        }
    }
}

void scene12_init() {
    // The fixed seed repeats the same trembling and burst in every run.
    scene.random.rand_state = 1717;
    scene.next_beat = 300;
    // Far enough back that the envelope is 0 until the first beat.
    scene.last_beat = -10000;
    scene.beat_gap = 550;
    scene.fade_started = 0;
    scene.late_beats = 0;
    scene.exploded = 0;
    scene.particle_count = 0;
    scene.previous_t = 0;

    build_burst_palettes(scene.palette_red, scene.palette_bright);
    open_scene_in_black(scene.palette_red);

    build_letter_masks(scene.letters);
    scene.coeur_sound = load_sound("audios\\coeur.wav");
    scene.souffle_sound = load_sound("audios\\souffle.wav");
    scene.claque_sound = load_sound("audios\\claque.wav");
    scene.infra_sound = load_sound("audios\\infra.wav");
    if (scene.souffle_sound >= 0) {
        play_sound_full(scene.souffle_sound, kSoundLoop | kSoundProtected, 0, 300);
        ramp_sound_volume(scene.souffle_sound, 140, 11000);
        ramp_sound_pitch(scene.souffle_sound, 560, 11000);
    }
}

void draw_letter_burst(int32_t t) {
    const float dt = static_cast<float>(t - scene.previous_t) / 1000.0f;
    scene.previous_t = t;
    clear_frame(0);

    if (!scene.exploded) {
        beat_if_due(t);
        const int32_t env = scene12_beat_envelope(t);
        const float ramp = static_cast<float>(t) / 11000.0f;
        const float word_size = letter_size(t, env);
        if (t >= kBurstMs) {
            burst(word_size);
        } else {
            draw_trembling_word(ramp, env, word_size);
            blend_toward_bright(ramp, env);
        }
    }

    // Not an else: the frame that bursts the word already moves and draws its particles.
    if (scene.exploded) {
        move_particles(dt);
        const int32_t e = t - kBurstMs;
        draw_particles(e);
        late_beat_if_due(e);
        copy_palette(scene.palette_out, scene.palette_red);
        flash_palette(e);
    }
}

void scene12_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress) {
    draw_letter_burst(static_cast<int32_t>(ticks_to_ms(elapsed)));
    show_phase_palette(scene.palette_out, phase, progress);
    fade_sound_at_closing(scene.infra_sound, phase, scene.fade_started, 1500);
    present_frame();
}

void scene12_release() {
    for (int32_t* id : {&scene.coeur_sound, &scene.souffle_sound, &scene.claque_sound, &scene.infra_sound}) {
        if (*id >= 0) free_sound(*id);
        *id = -1;
    }
}

void scene12_tick() { run_timed_scene(scene.timed); }
