// Scene 7: word tunnel.
#include "scenes/scene07_word_tunnel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/audio_engine.h"
#include "audio/sound.h"
#include "clock/frame_clock.h"
#include "scenes/scenes.h"
#include "scenes/toolkit.h"
#include "video/draw.h"

namespace {

// Paints a tunnel by looking up an angle and a depth for each pixel, then draws two words over it.
// scene7_init allocates three tables and fills them if all were obtained; otherwise scene7_draw
// shows a black frame. draw_tunnel overwrites the whole frame, so the letters have to follow it.
// place_words also recomputes the palette entries of the words, which is why the palette is shown
// after drawing. Tables, palette and sound handles live in the shared scene object until release.
WordTunnel scene{TimedScene{scene_length(7), 105, 175, 2, scene7_init, scene7_draw, scene7_release,
                            clock_after_init}};

constexpr double kTwoPi = 6.283185307179586;
constexpr float kTwoPiF = 6.2831853f;
constexpr GlowColour kUpperWordBase = {58, 40, 30};
constexpr GlowColour kLowerWordBase = {30, 19, 51};

bool tables_ready() {
    return scene.angle_table && scene.depth_table && scene.tunnel_texture;
}

// Works after a partial allocation too, since freeing a null pointer does nothing. Clearing the
// pointers makes tables_ready report false afterwards.
void free_tables() {
    std::free(scene.angle_table);
    std::free(scene.depth_table);
    std::free(scene.tunnel_texture);
    scene.angle_table = nullptr;
    scene.depth_table = nullptr;
    scene.tunnel_texture = nullptr;
}

// Goes through int32_t because converting a negative double straight to uint8_t is undefined. The
// fraction is dropped first, then the value wraps: -3.7 becomes -3, then 253.
uint8_t wrapped_byte(double v) { return static_cast<uint8_t>(static_cast<int32_t>(v)); }

void build_shade_table() {
    for (int32_t s = 0; s < kShadeLevels; ++s) {
        for (int32_t c = 0; c < 256; ++c) {
            int32_t v = c;
            if (c < 128) {
                v = c * s / 15;
                // Colours 1 to 127 never fade to entry 0, so at level 0 they become 1. Colour 100
                // at level 6 gives 40, while 128 and above pass through unchanged.
                if (v == 0 && c != 0) v = 1;
            }
            scene.shade_table[s * 256 + c] = static_cast<uint8_t>(v);
        }
    }
}

// The tunnel seen along its length: texture rows by depth (flowing with
// f0), columns by angle (turned by e), each depth darkened to its level.
void draw_tunnel(uint32_t t) {
    const float turn = 14.0f * std::sin(0.0006f * static_cast<float>(t));
    // A steady turn of one unit per 40 ms plus a slow swing of up to 14 either way; the mask also
    // wraps negative sums. At 8000 ms, 200 - 13 gives 187.
    const int32_t e = (static_cast<int32_t>(t / 40) + static_cast<int32_t>(turn)) & 255;
    const uint32_t f0 = t / 14;

    int32_t light = 15;
    // The time test guards the unsigned subtraction. The light falls from 15 at 11 s to 6 at 16 s
    // and stops at 4 soon after 17 s.
    if (t >= 11000) light = std::max(15 - static_cast<int32_t>((t - 11000) * 9 / 5000), 4);
    const uint8_t* texture_row[256];
    const uint8_t* shade_row[256];
    for (int32_t d = 0; d < 256; ++d) {
        const int32_t far = 255 - d;
        // Darkening is quadratic in depth: at full light, depth 0 gets level 15, depth 128 gets 3
        // and depth 255 gets 0.
        scene.depth_level[d] = static_cast<uint8_t>(light * far * far / 65025);
        // Row pointers are worked out once per depth, leaving the pixel loop with lookups alone.
        // As f0 grows, a given texture row moves to smaller depths, that is toward the screen
        // edges.
        texture_row[d] = scene.tunnel_texture + ((d + f0) & 255) * kTunnelTextureSize;
        shade_row[d] = scene.shade_table + scene.depth_level[d] * 256;
    }

    const uint8_t* angle = scene.angle_table;
    const uint8_t* depth = scene.depth_table;
    for (int32_t p = 0; p < kFrameBytes; ++p) {
        const uint8_t d = depth[p];
        frame_buffer[p] = shade_row[d][texture_row[d][(angle[p] + e) & 255]];
    }
}

void draw_letter_shadowed(int32_t letter, float cx, float cy, float sx, float sy, float angle,
                          int32_t base, int32_t step) {
    // The offset copy goes first so that the letter itself covers it.
    draw_letter(scene.letters, letter, cx + 2.0f, cy + 2.0f, sx, sy, angle, 1, 0, 0);
    draw_letter(scene.letters, letter, cx, cy, sx, sy, angle, base, step, 0);
}

// The two words, 45 pixels above and below the centre, rocking; from P =
// 0.35 to 0.70 their letters move onto alternate places of an ellipse while
// the whole figure turns by 3P and shrinks with Q.
void place_words(uint32_t t) {
    const float tf = static_cast<float>(t);
    const float p = std::clamp((tf - 2500.0f) / 9500.0f, 0.0f, 1.0f);
    // Position and size both shrink with q. At 7250 ms, p is 0.5, q is 0.75 and the size is 29; at
    // 12 s, q is 0 and the letters meet at the centre with size 0.5.
    const float q = 1.0f - p * p;
    const float size = 38.0f * q + 0.5f;
    const float seconds = tf / 1000.0f;
    const float g = smoothstep((p - 0.35f) / 0.35f);

    // Both ranges are written before the early return, so their entries are set even while no
    // letter is drawn.
    range_glow(scene.palette, kUpperWordFirst, kUpperWordCount, kUpperWordBase, g);
    range_glow(scene.palette, kLowerWordFirst, kLowerWordCount, kLowerWordBase, g);
    if (t < 2500) return;

    const float turn_cos = std::cos(3.0f * p);
    const float turn_sin = std::sin(3.0f * p);
    // The first eight values of k belong to the upper word and the next nine to the lower. k keeps
    // running across both, which gives their letters different rocking phases.
    for (int32_t k = 0; k < 17; ++k) {
        const int32_t w = k < 8 ? 0 : 1;
        const int32_t idx = k < 8 ? k : k - 8;
        const float kf = static_cast<float>(k);
        const float idxf = static_cast<float>(idx);
        const float side = w == 0 ? -1.0f : 1.0f;

        // The middle index is 3.5 for eight letters and 4 for nine, which centres each word on its
        // own side offset.
        const float x1 = side * 20.0f + (idxf - static_cast<float>(7 + w) / 2.0f) * size * 0.62f +
                         8.0f * (1.0f - p) * std::sin(1.7f * kf + 1.3f * seconds);
        const float y1 = side * 45.0f + 6.0f * std::sin(kf + 0.9f * seconds);
        const float phi = static_cast<float>(2 * idx + w) * kTwoPiF / 17.0f + 2.0f * p;
        const float x2 = 70.0f * std::cos(phi);
        const float y2 = 55.0f * std::sin(phi);
        // g blends from the place in the line to the place on the ellipse; q then pulls the result
        // toward the centre before the rotation is applied.
        const float x = q * (x1 + g * (x2 - x1));
        const float y = q * (y1 + g * (y2 - y1));

        const float cx = 160.0f + x * turn_cos - y * turn_sin;
        const float cy = 100.0f + x * turn_sin + y * turn_cos;
        // The width follows a cosine, as if the letter spun about its upright axis; the added 0.5
        // keeps it above zero when the cosine crosses zero.
        const float sx = size * std::fabs(std::cos(kf + (0.25f * idxf + 2.0f) * seconds)) + 0.5f;
        const float angle = 0.25f * std::sin(idxf + seconds);
        if (w == 0) {
            draw_letter_shadowed(WORD_AMOUREUX[idx], cx, cy, sx, size, angle, 200, 31);
        } else {
            draw_letter_shadowed(WORD_AMOUREUSE[idx], cx, cy, sx, size, angle, 232, 23);
        }
    }
}

}  // namespace

WordTunnel& word_tunnel_state() { return scene; }

// The clamp lets place_words pass values outside 0..1, as it does before p reaches 0.35.
float smoothstep(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return (3.0f - 2.0f * x) * x * x;
}

// Needs count of at least 2, because of the division by count - 1. With base red 58 and count 32,
// x = 0 gives 6 at the first entry and 58 at the last; x = 1 also ends at 58, from 49.6 + 9.
void range_glow(Palette& palette, int32_t first, int32_t count, GlowColour base, float x) {
    const int32_t from[3] = {base.red, base.green, base.blue};
    const int32_t to[3] = {GLOW_TARGET.red, GLOW_TARGET.green, GLOW_TARGET.blue};
    for (int32_t i = 0; i < count; ++i) {
        const float fi = static_cast<float>(i);
        for (int32_t c = 0; c < 3; ++c) {
            const float b = static_cast<float>(from[c]);
            const float moved = b + static_cast<float>(to[c] - from[c]) * x * 0.6f;
            const float v = moved * (fi + 4.0f) / static_cast<float>(count + 3) +
                            fi * 9.0f * x / static_cast<float>(count - 1);
            palette[(first + i) * 3 + c] = static_cast<uint8_t>(std::min(static_cast<int32_t>(v), 63));
        }
    }
}

// Computes the lower right quarter and mirrors it into the other three, saving three quarters of
// the trigonometry.
void build_tunnel_tables() {
    for (int32_t y = 100; y < 200; ++y) {
        for (int32_t x = 160; x < 320; ++x) {
            if (x % 8 == 0) audio_pump();
            // Sampling at pixel centres makes the mirrored halves match and keeps dx and dy away
            // from zero.
            const double dx = (x - 160) + 0.5;
            const double dy = (y - 100) + 0.5;
            const double a = std::atan2(dy, dx) * 128 / 3.14159265;
            const int32_t depth = static_cast<int32_t>(5200 / (std::sqrt(dx * dx + dy * dy) + 4.0));
            // Pixels near the centre exceed a byte, over 1100 at the innermost, and are held at
            // 255. The screen corners get 27.
            const uint8_t d = static_cast<uint8_t>(std::min(depth, 255));
            const int32_t below = y * kScreenWidth;
            const int32_t above = (199 - y) * kScreenWidth;
            scene.angle_table[below + x] = wrapped_byte(a);
            // With a in 0..64, mirroring left gives 128 - a, mirroring up gives -a and doing both
            // gives a - 128, each wrapped to a byte.
            scene.angle_table[below + 319 - x] = wrapped_byte(128 - a);
            scene.angle_table[above + x] = wrapped_byte(-a);
            scene.angle_table[above + 319 - x] = wrapped_byte(a - 128);
            scene.depth_table[below + x] = d;
            scene.depth_table[below + 319 - x] = d;
            scene.depth_table[above + x] = d;
            scene.depth_table[above + 319 - x] = d;
        }
        audio_pump();
    }
}

void build_tunnel_texture() {
    double sin_a[256], cos_a[256], sin_2a[256], cos_2a[256];
    for (int32_t k = 0; k < 256; ++k) {
        if (k % 16 == 0) audio_pump();
        // Seven whole waves fit the 256 columns, so the pattern joins up where the angle wraps.
        const double alpha = k * 7 * kTwoPi / 256;
        sin_a[k] = std::sin(alpha);
        cos_a[k] = std::cos(alpha);
        sin_2a[k] = std::sin(2 * alpha);
        cos_2a[k] = std::cos(2 * alpha);
    }
    // Seven bumps around, waving along the length, with noise 0..7 drawn
    // texel by texel in row order.
    for (int32_t r = 0; r < kTunnelTextureSize; ++r) {
        const double b = 1.6 * std::sin(r * 3 * kTwoPi / 256);
        const double c = 2 * b + 0.1 * r;
        const double sin_b = std::sin(b), cos_b = std::cos(b);
        const double sin_c = std::sin(c), cos_c = std::cos(c);
        uint8_t* row = scene.tunnel_texture + r * kTunnelTextureSize;
        for (int32_t k = 0; k < kTunnelTextureSize; ++k) {
            if (k % 64 == 0) audio_pump();
            // Uses sin(a + b) = sin a cos b + cos a sin b on the tables above, so no sine is
            // computed per texel.
            const int32_t w = static_cast<int32_t>(38 * (sin_a[k] * cos_b + cos_a[k] * sin_b) +
                                                   14 * (sin_2a[k] * cos_c + cos_2a[k] * sin_c));
            const int32_t value = w + 70 + static_cast<int32_t>(rand_below(scene.random, 8));
            // The upper limit matters to the shade table, which leaves colours from 128 up
            // undarkened.
            row[k] = static_cast<uint8_t>(std::clamp(value, 2, 127));
        }
        audio_pump();
    }
    build_shade_table();
}

void draw_word_tunnel(uint32_t t) {
    draw_tunnel(t);
    place_words(t);
}

void scene7_init() {
    scene.random.rand_state = 6666;
    scene.bubbles_played = 0;
    scene.fade_started = 0;

    build_warm_ramp(scene.palette);
    open_scene_in_black(scene.palette);

    scene.angle_table = static_cast<uint8_t*>(scene_allocate(kFrameBytes));
    scene.depth_table = static_cast<uint8_t*>(scene_allocate(kFrameBytes));
    scene.tunnel_texture = static_cast<uint8_t*>(scene_allocate(kTunnelTextureBytes));
    // A partial allocation skips the building, which would otherwise write through a null pointer.
    if (tables_ready()) {
        build_tunnel_tables();
        build_tunnel_texture();
    }
    build_letter_masks(scene.letters);

    scene.bubbles_sound = load_sound("audios\\bulles.wav");
    scene.drone_sound = load_sound("audios\\drone.wav");
    if (scene.drone_sound >= 0) {
        // Starts silent so that the ramp below brings it in gradually.
        play_sound_full(scene.drone_sound, kSoundLoop | kSoundProtected, 0, 200);
        ramp_sound_volume(scene.drone_sound, 90, 3000);
        ramp_sound_pitch(scene.drone_sound, 140, 15000);
    }
}

void scene7_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress) {
    if (!tables_ready()) {
        // Black: the palette stays as the init left it. The drone, if any,
        // still fades with the scene.
        clear_frame(0);
        fade_sound_at_closing(scene.drone_sound, phase, scene.fade_started, 2500);
        present_frame();
        return;
    }
    const uint32_t t = ticks_to_ms(elapsed);
    // The flag makes this a single sound per run of the scene, and scene7_init clears it for the
    // next.
    if (!scene.bubbles_played && t > 5000 && scene.bubbles_sound >= 0) {
        play_sound_full(scene.bubbles_sound, 0, 170, 120);
        scene.bubbles_played = 1;
    }
    draw_word_tunnel(t);

    show_phase_palette(scene.palette, phase, progress);
    fade_sound_at_closing(scene.drone_sound, phase, scene.fade_started, 2500);
    present_frame();
}

void scene7_release() {
    free_tables();
    if (scene.bubbles_sound >= 0) free_sound(scene.bubbles_sound);
    if (scene.drone_sound >= 0) free_sound(scene.drone_sound);
    scene.bubbles_sound = -1;
    scene.drone_sound = -1;
}

void scene07_tick() { run_timed_scene(scene.timed); }
