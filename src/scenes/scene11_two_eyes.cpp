// Scene 11: two eyes and a heartbeat.
#include "scenes/scene11_two_eyes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/audio_engine.h"
#include "audio/sound.h"
#include "clock/frame_clock.h"
#include "scenes/scenes.h"
#include "scenes/toolkit.h"

namespace {

// Paints two eyes whose position, pupil size and tint are computed from the scene time alone,
// while a beat counter adds twitch and flash. scene11_init builds the palette and renders both
// irises once into images, since their rays need a square root and an arctangent per pixel.
// draw_two_eyes first plays a due beat, then draws the eyes and derives shown_palette from the
// untouched palette; scene11_draw sends that palette and presents the frame. Both irises share
// ray_noise, which make_iris overwrites on each call.
TwoEyes scene{TimedScene{scene_length(11), 140, 0, 2, scene11_init, scene11_draw, scene11_release}};

void set_entry(Palette& palette, int32_t index, int32_t r, int32_t g, int32_t b) {
    palette[index * 3 + 0] = static_cast<uint8_t>(r);
    palette[index * 3 + 1] = static_cast<uint8_t>(g);
    palette[index * 3 + 2] = static_cast<uint8_t>(b);
}

// 256 values 0..63, each smoothed twice with its two neighbours around the
// circle, in place.
void draw_ray_noise() {
    int32_t* noise = scene.ray_noise;
    for (int32_t k = 0; k < kRayNoiseCount; ++k) noise[k] = static_cast<int32_t>(rand_below(scene.random, 64));
    // The weights 2, 1, 1 over 4 keep values within 0..63: 10 between 30 and 50 becomes 25.
    // Working in place, a value sees its left neighbour already smoothed. The mask 255 closes the
    // circle and relies on kRayNoiseCount being 256.
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t k = 0; k < kRayNoiseCount; ++k) {
            noise[k] = (2 * noise[k] + noise[(k - 1) & 255] + noise[(k + 1) & 255]) / 4;
        }
    }
}

// Colour offset 1..62 of the iris at (dx, y) from its centre, 0 outside it.
// The rays follow the noise around the circle; a brighter ring lies outside
// the pupil's reach and the rim darkens toward the edge.
int32_t iris_value(int32_t dx, int32_t y) {
    const float dist = std::sqrt(static_cast<float>(dx * dx + y * y));
    if (dist > static_cast<float>(kIrisRadius)) return 0;
    // Turns the angle into 256 steps: a half turn is 128, and the mask maps negative angles, so
    // -64 becomes 192.
    const int32_t a = static_cast<int32_t>(std::atan2(static_cast<double>(y), static_cast<double>(dx)) *
                                           128.0 / 3.14159265) & 255;
    // The noise gives 20..51, and the ring lifts that to 28..59.
    int32_t v = scene.ray_noise[a] / 2 + 20;
    const int32_t d = static_cast<int32_t>(dist);
    if (d > 13) v += 8;
    // Fades the rim: v = 40 becomes 24 at d = 37 and 0 at d = 40.
    if (d > 36) v = (40 - d) * v / 5;
    // The lower bound 1 matters because make_iris takes 0 as outside the disc and leaves such
    // pixels transparent.
    return std::clamp(v, 1, 62);
}

// Width of the lid opening at column x, 0..1024, 0 beyond the eye's corners.
int32_t lid_width(int32_t x, int32_t cx) {
    // A parabola in fixed point: 1024 at the centre, 768 halfway out (x - cx = 46, q = 512) and 0
    // at the corners, 92 columns away.
    const int32_t q = (x - cx) * 1024 / kEyeHalfWidth;
    if (q > 1024 || q < -1024) return 0;
    return 1024 - q * q / 1024;
}

// Does not check bounds, so callers must clip x and y first.
void set_pixel(int32_t x, int32_t y, uint8_t colour) { frame_buffer[y * kScreenWidth + x] = colour; }

bool on_screen(int32_t x, int32_t y) { return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight; }

// The white of the eye, column by column, with four darker rows under the
// upper lid.
void draw_eye_white(int32_t cx, int32_t cy, int32_t tint) {
    for (int32_t x = cx - kEyeHalfWidth; x <= cx + kEyeHalfWidth; ++x) {
        if (x < 0 || x >= kScreenWidth) continue;
        // The white is brightest in the middle: tint 22 gives 139 at the centre and 132 at the
        // corners. The + 4 leaves room for the lid's shadow, which takes off up to 4 and so ends
        // at kEyeWhiteBase at the lowest.
        const int32_t colour = tint * lid_width(x, cx) / 3072 + kEyeWhiteBase + 4;
        const int32_t top = lid_top(x, cx, cy);
        const int32_t bottom = lid_bottom(x, cx, cy);
        for (int32_t y = std::max(top, 0); y < std::min(bottom, kScreenHeight); ++y) {
            // Counted from the lid rather than from the first visible row, so the shadow stays in
            // place when the top of the eye is clipped.
            const int32_t k = y - top;
            set_pixel(x, y, static_cast<uint8_t>(k < 4 ? colour - (4 - k) : colour));
        }
    }
}

// Clears what lies outside the lids in the iris square around column hx.
void cut_lids(int32_t cx, int32_t cy, int32_t hx) {
    for (int32_t x = hx - kIrisRadius; x <= hx + kIrisRadius; ++x) {
        if (x < 0 || x >= kScreenWidth) continue;
        const int32_t top = lid_top(x, cx, cy);
        const int32_t bottom = lid_bottom(x, cx, cy);
        // These are the 81 rows that draw_eye blits the iris to, starting at cy - 42.
        for (int32_t y = cy - 42; y <= cy + 38; ++y) {
            if (on_screen(x, y) && (y < top || y >= bottom)) set_pixel(x, y, 0);
        }
    }
}

// Plays at most one beat per call. The next is planned from the plan, 1200, 2800, 4400 ms, so late
// pictures cause no drift, while last_beat_ms takes the real time so that the flash starts at full
// strength.
void beat_if_due(int32_t ms) {
    if (ms < scene.next_beat_ms) return;
    if (scene.heart_sound >= 0) play_sound_full(scene.heart_sound, 0, 200 + 8 * scene.beat_count, 128);
    scene.next_beat_ms += 1600;
    scene.beat_count += 1;
    scene.last_beat_ms = ms;
}

// The palette brightened for 200 ms after a beat, more with every beat;
// entry 0 too, so the black background pulses.
void build_shown_palette(int32_t since) {
    // Starting from a fresh copy keeps the flashes from adding up over pictures.
    scene.shown_palette = scene.palette;
    if (since >= 200) return;
    // beat_count already includes the current beat: the first adds 11 at once and 5 after 100 ms,
    // the second starts at 14.
    const int32_t add = (200 - since) * (3 * scene.beat_count + 8) / 200;
    if (add <= 0) return;
    for (uint8_t& component : scene.shown_palette) component = static_cast<uint8_t>(std::min(component + add, 63));
}

}  // namespace

TwoEyes& two_eyes_state() { return scene; }

void build_two_eyes_palette(Palette& palette) {
    palette.fill(0);
    for (int32_t i = 0; i <= 62; ++i) {
        // The ramps fill 1..63 and 64..126 without overlapping; iris values of 1..62 are added to
        // the base, so the first entry of each goes unused by the irises.
        set_entry(palette, kWarmIrisBase + i, 52 * i / 62 + 6, 37 * i / 62 + 3, 28 * i / 62 + 2);
        set_entry(palette, kCoolIrisBase + i, 27 * i / 62 + 3, 17 * i / 62 + 2, 45 * i / 62 + 6);
    }
    for (int32_t j = 0; j <= 31; ++j) {
        set_entry(palette, kEyeWhiteBase + j, 36 * j / 31 + 6, 34 * j / 31 + 5, 36 * j / 31 + 6);
    }
    set_entry(palette, kHighlightColour, 60, 58, 62);
}

int32_t make_iris(Image& image, int32_t base, int32_t mirrored) {
    // Drawn before the allocation, so the second iris gets the same random numbers whether or not
    // the first one succeeded.
    draw_ray_noise();
    uint8_t* pixels = static_cast<uint8_t*>(scene_allocate(kIrisSize * kIrisSize));
    if (!pixels) return 0;
    image.pixels = pixels;
    image.width = kIrisSize;
    image.height = kIrisSize;
    for (int32_t r = 0; r < kIrisSize; ++r) {
        const int32_t y = r - kIrisRadius;
        for (int32_t x = 0; x < kIrisSize; ++x) {
            if (x == 0 || x == 32 || x == 64) audio_pump();
            const int32_t v = iris_value(x - kIrisRadius, y);
            // Mirroring changes where a pixel is stored, not how it is computed: x = 0 goes to
            // column 80.
            const int32_t column = mirrored ? kIrisSize - 1 - x : x;
            pixels[r * kIrisSize + column] = static_cast<uint8_t>(v ? base + v : 0);
        }
        if (r % 4 == 0) audio_pump();
    }
    return 1;
}

int32_t lid_top(int32_t x, int32_t cx, int32_t cy) { return cy - lid_width(x, cx) * 34 / 1024; }

int32_t lid_bottom(int32_t x, int32_t cx, int32_t cy) {
    // The lower lid opens three quarters as far as the upper: 25 rows against 34 at the centre, 18
    // against 25 halfway out.
    return cy + ((lid_width(x, cx) * 34 / 1024) * 3) / 4;
}

// The order matters: the iris covers the white, pupil and highlight go on top of the iris, and
// cut_lids comes last to remove what sticks out past the lids. The iris centre is 26 columns
// toward dir and 2 rows above cy.
void draw_eye(int32_t cx, int32_t cy, const Image& image, int32_t dir, int32_t pupil, int32_t tint) {
    draw_eye_white(cx, cy, tint);
    const int32_t hx = cx + 26 * dir;
    blit_image_keyed(image, hx - kIrisRadius, cy - 42, 0);
    fill_disc(hx, cy - 2, pupil, 0);
    fill_disc(cx + 15 * dir, cy - 14, 4, kHighlightColour);
    cut_lids(cx, cy, hx);
}

void scene11_init() {
    scene.random.rand_state = 1616;
    scene.next_beat_ms = 1200;
    scene.last_beat_ms = -10000;
    scene.beat_count = 0;

    build_two_eyes_palette(scene.palette);
    open_scene_in_black(scene.palette);

    const int32_t left = make_iris(scene.iris_left, kWarmIrisBase, 0);
    const int32_t right = make_iris(scene.iris_right, kCoolIrisBase, 1);
    // Both images are needed; if either failed, draw_two_eyes leaves the screen black and just the
    // palette flashes.
    scene.irises_ready = left && right ? 1 : 0;
    scene.heart_sound = load_sound("audios\\coeur.wav");
}

void draw_two_eyes(int32_t ms) {
    beat_if_due(ms);
    // Over 14 s g goes from 0 to 22, the pupil radius from 9 to 16 and tint from 22 to 28.
    const int32_t g = ms * 22 / 14000;
    const int32_t pupil = ms * 7 / 14000 + 9;
    const int32_t tint = ms * 6 / 14000 + 22;
    const int32_t since = ms - scene.last_beat_ms;
    // Lasts 70 ms and moves both eyes the same way: right on odd beats, left on even ones.
    const int32_t twitch = since >= 70 ? 0 : (scene.beat_count % 2 ? 1 : -1);

    clear_frame(0);
    if (scene.irises_ready) {
        const int32_t h = g / 3;
        // The left eye goes from (46, 62) to (68, 69) in 14 s and the right one from (274, 140) to
        // (252, 133).
        draw_eye(g + 46 + twitch, h + 62, scene.iris_left, +1, pupil, tint);
        draw_eye(274 - g + twitch, 140 - h, scene.iris_right, -1, pupil, tint);
    }
    build_shown_palette(since);
}

void scene11_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress) {
    draw_two_eyes(static_cast<int32_t>(ticks_to_ms(elapsed)));
    if (phase == phase_in) {
        // progress counts in thousandths here: 500 shows the palette, flash included, at half
        // brightness.
        set_palette_scaled(scene.shown_palette, static_cast<float>(progress) / 1000.0f);
    } else {
        set_palette(scene.shown_palette);
    }
    present_frame();
}

void scene11_release() {
    free_image(scene.iris_left);
    free_image(scene.iris_right);
    // Cleared with the images, so a later draw would not blit freed pixels.
    scene.irises_ready = 0;
    if (scene.heart_sound >= 0) free_sound(scene.heart_sound);
    scene.heart_sound = -1;
}

void scene11_tick() { run_timed_scene(scene.timed); }
