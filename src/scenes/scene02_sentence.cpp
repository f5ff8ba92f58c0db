// Scene 2: sentence that forms and crumbles.
#include "scenes/scene02_sentence.h"

#include <cstdlib>
#include <cstring>

#include "audio/sound.h"
#include "clock/frame_clock.h"
#include "scenes/scenes.h"
#include "scenes/toolkit.h"
#include "video/draw.h"
#include "video/font.h"

namespace {

// Writes a sentence letter by letter, then lets it fall apart pixel by pixel. scene2_init draws
// the text once into the frame buffer and reads its lit pixels back into a table of particles.
// From then on draw_sentence computes each picture from that table and the elapsed time, storing
// no movement; just the cue counter advances between calls. scene2_release gives back the table,
// the tall font and the sound.
Sentence scene{TimedScene{scene_length(2), 0, 105, 2, scene2_init, scene2_draw, scene2_release}};

// Black to a warm white at 63, red rising linearly, green and blue squared.
void build_sentence_palette(Palette& palette) {
    palette.fill(0);
    for (int32_t j = 1; j <= 63; ++j) {
        // 3969 is 63 squared. Entry 63 is (60, 50, 42) and entry 32 is (30, 12, 10), so a particle
        // turns redder as its index falls.
        uint8_t* entry = palette.data() + j * 3;
        entry[0] = static_cast<uint8_t>(60 * j / 63);
        entry[1] = static_cast<uint8_t>(50 * j * j / 3969);
        entry[2] = static_cast<uint8_t>(42 * j * j / 3969);
    }
}

// Writes one line and turns each of its lit pixels into a particle, row by
// row, while there is room in the table.
void collect_line_particles(const SentenceLine& line, int32_t first_letter) {
    const int32_t width = 8 * static_cast<int32_t>(std::strlen(line.text));
    const int32_t x0 = (320 - width) / 2;
    draw_text(x0, line.y, line.text, 1, text_tall);
    for (int32_t y = line.y; y < line.y + 16; ++y) {
        for (int32_t col = 0; col < width; ++col) {
            const int32_t x = x0 + col;
            // Once the table is full, further lit pixels are dropped, which loses the lowest rows
            // of the last line first.
            if (get_pixel(x, y) == 0 || scene.particle_count >= kMaxTextParticles) continue;
            TextParticle& p = scene.particles[scene.particle_count++];
            p.x = static_cast<int16_t>(x);
            p.y = static_cast<int16_t>(y);
            p.letter = static_cast<int16_t>(first_letter + col / 8);
            p.vx = static_cast<int16_t>(-static_cast<int32_t>(rand_below(scene.random, 14)) - 2);
            p.vy = static_cast<int16_t>(static_cast<int32_t>(rand_below(scene.random, 9)) - 2);
            // 40 ms more per letter cell makes the line crumble from left to right; the random
            // part, below 500 ms, blurs the edge between letters.
            p.delay = static_cast<int16_t>((col / 8) * 40 +
                                           static_cast<int32_t>(rand_below(scene.random, 500)));
        }
    }
}

// The line starts count letters whether or not there is a table, so that
// the cues keep their times on a black screen.
void build_particles() {
    scene.particle_count = 0;
    if (scene.particles) clear_frame(0);
    int32_t letters = 0;
    for (int32_t i = 0; i < kSentenceLines; ++i) {
        scene.line_start[i] = letters;
        if (scene.particles) collect_line_particles(kSentence[i], letters);
        letters += static_cast<int32_t>(std::strlen(kSentence[i].text));
    }
    scene.line_start[kSentenceLines] = letters;
    // Wipes the finished text, which would otherwise show when scene2_init presents the frame.
    if (scene.particles) clear_frame(0);
}

// Every line start reached announces its line, with falling pitches.
void play_due_cues(int32_t newest_letter) {
    // A loop, so one late call catches up on several lines; cue also moves on without a sound. The
    // lines start at letters 0, 35 and 52, which makes the second due at 800 + 35 * 85 = 3775 ms.
    while (scene.cue < kSentenceLines && newest_letter >= scene.line_start[scene.cue]) {
        if (scene.point_sound >= 0) {
            play_sound_full(scene.point_sound, 0, 110, 256 - 40 * scene.cue);
        }
        scene.cue += 1;
    }
}

void draw_particles(int32_t ms, int32_t newest_letter) {
    for (int32_t i = 0; i < scene.particle_count; ++i) {
        const TextParticle& p = scene.particles[i];
        if (p.letter > newest_letter) continue;
        // White for 400 ms from the letter's time, then 45..47, changing every 90 ms and shifted
        // from letter to letter. Letter 10 is due at 1650 ms and settles at 2050 ms.
        const int32_t k = (ms - 800) - 85 * p.letter < 400 ? 63 : (ms / 90 + p.letter) % 3 + 45;
        const int32_t h = ms - 8200 - p.delay;
        if (h <= 0) {
            put_pixel(p.x, p.y, k);
            continue;
        }
        // One level is lost per 70 ms, so a particle at 47 is gone once h reaches 3290.
        const int32_t faded = k - h / 70;
        if (faded >= 1) {
            // Velocities are pixels per 400 ms, and the squared term adds the fall: at h = 2000 a
            // vx of -10 gives 50 columns to the left and the fall 10 rows. Positions can pass the
            // left edge and go to put_pixel as they are.
            put_pixel(p.x + p.vx * h / 400, p.y + p.vy * h / 400 + h * h / 400000, faded);
        }
    }
}

}  // namespace

Sentence& sentence_state() { return scene; }

void scene2_init() {
    scene.random.rand_state = 3838;
    scene.cue = 0;

    build_sentence_palette(scene.palette);
    set_palette(scene.palette);
    // Must come before build_particles, which writes the text in the tall style to find its
    // pixels.
    build_font_tall();

    scene.particles = static_cast<TextParticle*>(
        scene_allocate(kMaxTextParticles * sizeof(TextParticle)));
    build_particles();
    present_frame();

    scene.point_sound = load_sound("audios\\point.wav");
}

void draw_sentence(uint32_t elapsed) {
    const int32_t ms = static_cast<int32_t>(ticks_to_ms(elapsed));
    const int32_t newest_letter = (ms - 800) / 85;

    play_due_cues(newest_letter);
    clear_frame(0);
    draw_particles(ms, newest_letter);
}

void scene2_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress) {
    draw_sentence(elapsed);
    if (phase == phase_out) {
        set_palette_scaled(scene.palette, 1.0f - static_cast<float>(progress) / 1000.0f);
    } else {
        set_palette(scene.palette);
    }
    present_frame();
}

void scene2_release() {
    std::free(scene.particles);
    scene.particles = nullptr;
    // With the count at zero, draw_particles does not touch the freed table.
    scene.particle_count = 0;
    free_font(&font_tall);
    if (scene.point_sound >= 0) free_sound(scene.point_sound);
    scene.point_sound = -1;
}

void scene02_tick() { run_timed_scene(scene.timed); }
