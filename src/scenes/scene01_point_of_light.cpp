// Scene 1: point of light over drifting dust.
#include "scenes/scene01_point_of_light.h"

#include <cmath>

#include "audio/music.h"
#include "audio/sound.h"
#include "clock/frame_clock.h"
#include "scenes/scenes.h"
#include "video/draw.h"

namespace {

// Draws a wandering, flickering light over drifting dust in palette colours. run_timed_scene is
// given the three callbacks: scene1_init seeds the generator, scatters the motes and starts the
// music, scene1_draw builds and presents a picture, scene1_release frees the chime. They share the
// one static scene object. The dust moves a fixed step per picture drawn, while the light is
// computed from elapsed time alone.
PointOfLight scene{
    TimedScene{scene_length(1), 0, 140, 2, scene1_init, scene1_draw, scene1_release},
};

// Dust re-enters at the right edge after leaving at the left.
constexpr int32_t kDustWrap = 320 * 256;
// First of the 16 entries 64..79 kept for dust; adding a shade of 0..15 never reaches the light's
// entries 1..63.
constexpr int32_t kDustColour = 64;

void build_point_palette(Palette& palette) {
    palette.fill(0);
    // This ramp and the next both write entry 32 with (10, 16, 34), so the brightness runs on
    // without a jump.
    ramp_palette_range(palette, 1, 32, 0, 0, 2, 10, 16, 34);
    ramp_palette_range(palette, 32, 63, 10, 16, 34, 62, 63, 63);
    ramp_palette_range(palette, 64, 79, 1, 1, 3, 14, 15, 20);
}

// At most one chime per picture, in order.
void play_due_cue(uint32_t ms) {
    if (scene.point_sound < 0) return;
    // Testing cue with the time makes each chime sound once. A late picture catches up one chime
    // per call: if the first call comes at 7500 ms it plays this one, the next call plays the 7200
    // ms one.
    if (scene.cue == 0 && ms >= 2200) {
        play_sound_full(scene.point_sound, 0, 190, 256);
        scene.cue = 1;
    } else if (scene.cue == 1 && ms >= 7200) {
        play_sound_full(scene.point_sound, 0, 110, 216);
        scene.cue = 2;
    } else if (scene.cue == 2 && ms >= 10000) {
        play_sound_full(scene.point_sound, 0, 45, 170);
        scene.cue = 3;
    }
}

// Moves every mote two steps of its speed to the left and draws it with a
// twinkle that runs through the motes (k grows by 7 from mote to mote).
void move_and_draw_dust(uint32_t elapsed) {
    uint32_t k = elapsed;
    for (Mote& mote : scene.motes) {
        mote.x -= 2 * mote.speed;
        // A step is at most 34, so a single addition brings x back into range and keeps the
        // overshoot: -10 becomes 81910.
        if (mote.x < 0) {
            mote.x += kDustWrap;
            mote.y = static_cast<int32_t>(rand_below(scene.random, 200));
        }
        // The twinkle adds -2..2 to the mote's own shade; the clamps below keep the sum inside the
        // dust entries.
        int32_t s = static_cast<int32_t>((k / 9) % 5) + mote.shade - 2;
        if (s < 0) s = 0;
        if (s > 15) s = 15;
        put_pixel(mote.x >> 8, mote.y, kDustColour + s);
        k += 7;
    }
}

// Concentric discs, dimmest outside, whose size and brightness follow the
// envelope with a flicker; the point wanders slowly around (196, 78).
// The sines run in extended precision on the single-precision time and
// factors.
void draw_point(int32_t envelope, float t) {
    using Wide = long double;
    const Wide wt = t;
    const int32_t flicker = static_cast<int32_t>(std::sin(Wide(5.3f) * wt) * 150 *
                                                 std::sin(Wide(1.7f) * wt));
    // The flicker stays within -150..150, so at full envelope a lies between 700 and 1000.
    const int32_t a = envelope * (850 + flicker) / 1000;
    const int32_t cx = 196 + static_cast<int32_t>(std::sin(Wide(0.4f) * wt) * 18);
    const int32_t cy = 78 + static_cast<int32_t>(std::sin(Wide(0.27f) * wt + 1) * 9);

    const int32_t n = a * 13 / 1000 + 1;
    const int32_t l = n + 1;
    // Large discs first, so that smaller, brighter ones paint over their middle. With a = 1000, n
    // is 14: the outermost disc has q = 66 and colour 1, the innermost q = 1000 and colour 63.
    for (int32_t r = n; r >= 0; --r) {
        const int32_t q = 1000 * (n - r + 1) / l;
        const int32_t colour = q * q / 1000 * a / 1000 * 62 / 1000 + 1;
        fill_disc(cx, cy, r, colour);
    }
    // Keeps a bright core while the discs are dim: at a = 400 the innermost disc reaches just 25.
    if (a > 300) put_pixel(cx, cy, 63);
}

}  // namespace

PointOfLight& point_of_light_state() { return scene; }

void ramp_palette_range(Palette& palette, int32_t first, int32_t last, int32_t r0, int32_t g0,
                        int32_t b0, int32_t r1, int32_t g1, int32_t b1) {
    if (first == last) {
        uint8_t* entry = palette.data() + first * 3;
        entry[0] = static_cast<uint8_t>(r0);
        entry[1] = static_cast<uint8_t>(g0);
        entry[2] = static_cast<uint8_t>(b0);
        return;
    }
    palette_gradient(palette, first, last - first + 1, r0, g0, b0, r1, g1, b1);
}

// Zero until 2200 ms, a linear rise over 1200 ms, a plateau, then a squared fall that meets the
// plateau at 6800 ms. At 8700 ms q is 500 and the result 250.
int32_t light_envelope(uint32_t ms_unsigned) {
    const int32_t ms = static_cast<int32_t>(ms_unsigned);
    if (ms < 2200 || ms >= 10600) return 0;
    if (ms < 3400) return (ms - 2200) * 1000 / 1200;
    if (ms < 6800) return 1000;
    const int32_t q = (10600 - ms) * 1000 / 3800;
    return q * q / 1000;
}

void scene1_init() {
    // A fixed seed starts each run from the same random state, so the order of the draws below
    // shapes the picture.
    scene.random.rand_state = 1949;
    scene.cue = 0;

    build_point_palette(scene_palette);
    set_palette(scene_palette);

    for (Mote& mote : scene.motes) {
        mote.x = static_cast<int32_t>(rand_below(scene.random, 320)) * 256;
        mote.y = static_cast<int32_t>(rand_below(scene.random, 200));
        mote.speed = static_cast<int32_t>(rand_below(scene.random, 14)) + 4;
        mote.shade = static_cast<int32_t>(rand_below(scene.random, 16));
    }

    music_load("audios\\nappe.s3m");
    scene.point_sound = load_sound("audios\\point.wav");
    music_fade_out(0);
    music_fade_in(8000);
    music_start();

    present_black_frame();
}

void draw_point_of_light(uint32_t elapsed) {
    const uint32_t ms = ticks_to_ms(elapsed);
    const int32_t envelope = light_envelope(ms);
    const float t = static_cast<float>(ms) / 1000.0f;

    play_due_cue(ms);
    clear_frame(0);
    // Dust goes in before the light, so the discs cover the motes behind them.
    move_and_draw_dust(elapsed);
    if (envelope > 0) draw_point(envelope, t);
}

void scene1_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress) {
    draw_point_of_light(elapsed);
    if (phase == phase_out) {
        set_palette_scaled(scene_palette, 1.0f - static_cast<float>(progress) / 1000.0f);
    }
    present_frame();
}

void scene1_release() {
    if (scene.point_sound >= 0) free_sound(scene.point_sound);
    // Marks the handle as gone, so a second release frees nothing and play_due_cue returns at
    // once.
    scene.point_sound = -1;
}

void scene01_tick() { run_timed_scene(scene.timed); }
