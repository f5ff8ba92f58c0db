// Scene 3: flight through stars toward a warm glow.
#include "scenes/scene03_star_flight.h"

#include <algorithm>

#include "audio/sound.h"
#include "clock/frame_clock.h"
#include "scenes/scenes.h"
#include "video/draw.h"

namespace {

// Flies through a random star field toward a growing glow. scene3_init seeds the generator,
// spreads the stars over the depth range and starts a looping breath; draw_star_flight turns the
// time into a speed, then draws the glow and the stars over it. The stars are state in the static
// flight object and move on each call, whereas the glow depends on time alone. scene3_init also
// clears the two cue flags for a new run.
StarFlight flight{
    TimedScene{scene_length(3), 105, 140, 2, scene3_init, scene3_draw, scene3_release},
};

// Entries 1..63 bluish white stars, 64..126 the warm orange glow.
void build_star_palette(Palette& palette) {
    palette.fill(0);
    for (int32_t i = 0; i <= 62; ++i) {
        uint8_t* star = palette.data() + (1 + i) * 3;
        star[0] = static_cast<uint8_t>(50 * i / 62);
        star[1] = static_cast<uint8_t>(55 * i / 62);
        star[2] = static_cast<uint8_t>(57 * i / 62 + 6);
        uint8_t* glow = palette.data() + (64 + i) * 3;
        glow[0] = static_cast<uint8_t>(59 * i / 62 + 4);
        glow[1] = static_cast<uint8_t>(40 * i / 62);
        glow[2] = static_cast<uint8_t>(28 * i / 62);
    }
}

void reset_star(int32_t i, int32_t depth) {
    Star& star = flight.stars[i];
    star.x = static_cast<int32_t>(rand_below(flight.random, 4001)) - 2000;
    star.y = static_cast<int32_t>(rand_below(flight.random, 2501)) - 1250;
    // Without this mark the next picture could draw a streak from the star's old place to its new
    // one; prev_y needs no reset, as it is read just when prev_x is not negative.
    star.prev_x = -1;
    star.z = depth;
}

// A star that passed the viewer or left the screen starts again far away.
void rebirth_star(int32_t i) {
    // Depths of 3697..4096 keep stars reborn together from lying in one plane.
    const int32_t depth = 4096 - static_cast<int32_t>(rand_below(flight.random, 400));
    reset_star(i, depth);
}

// Concentric discs from radius n down to 1, brightest in the middle; the
// whole glow brightens until n reaches 30.
void draw_glow(int32_t ms) {
    const int32_t n = ms > 6000 ? (ms - 6000) / 230 : 0;
    const int32_t strength = std::min(n, 30);
    for (int32_t j = 1; j <= n; ++j) {
        // j stops short of n + 1, so the colour stays within the glow entries. At n = 10 the
        // innermost disc gets 62 * 10 / 11 = 56, times 10 / 30 = 18, colour 82.
        const int32_t colour = 64 + ((62 * j / (n + 1)) * strength) / 30;
        fill_disc(160, 100, n + 1 - j, colour);
    }
}

void move_and_draw_stars(int32_t v) {
    for (int32_t i = 0; i < kStarCount; ++i) {
        Star& star = flight.stars[i];
        star.z -= 2 * v;
        // Keeps the divisions below away from zero and negative depths. A reborn star is skipped
        // until the next picture.
        if (star.z < 16) {
            rebirth_star(i);
            continue;
        }
        // Perspective around the centre (160, 100): a star with x = 1000 stands at column 240 at
        // depth 2000 and has left the screen at depth 500.
        const int32_t sx = star.x * 160 / star.z + 160;
        const int32_t sy = star.y * 160 / star.z + 100;
        // Runs from 1 at the far end to 63 close by, within the star entries.
        const int32_t b = 63 - (star.z * 62) / 4096;
        if (sx < 0 || sx >= 320 || sy < 0 || sy >= 200) {
            rebirth_star(i);
            continue;
        }
        // Streaks join the last two positions at three quarters of the star's brightness, and the
        // star is then set on top. The speed is above 20 from 743 ms until 11400 ms.
        if (star.prev_x >= 0 && v > 20) draw_line(star.prev_x, star.prev_y, sx, sy, (3 * b) / 4);
        put_pixel(sx, sy, b);
        star.prev_x = sx;
        star.prev_y = sy;
    }
}

}  // namespace

StarFlight& star_flight_state() { return flight; }

int32_t flight_speed(int32_t ms) {
    if (ms < 4000) return ms * 70 / 4000 + 8;
    if (ms < 8500) return 78;
    // Tested before the falling ramp, which would go on below 8 after 12 s. Halfway down, at 10250
    // ms, the speed is 43.
    if (ms >= 12000) return 8;
    return 78 - (ms - 8500) * 70 / 3500;
}

void scene3_init() {
    flight.random.rand_state = 2222;
    flight.pitch_cue_done = 0;
    flight.fade_cue_done = 0;

    build_star_palette(flight.palette);
    open_scene_in_black(flight.palette);

    for (int32_t i = 0; i < kStarCount; ++i) {
        // Depths of 1..4096 fill the field from the first picture on; stars that start too close
        // are reborn in the first move.
        const int32_t depth = static_cast<int32_t>(rand_below(flight.random, 4096)) + 1;
        reset_star(i, depth);
    }

    flight.breath_sound = load_sound("audios\\souffle.wav");
    if (flight.breath_sound >= 0) {
        // Starts at volume 0 and ramps up, so the breath does not set in abruptly; the pitch
        // doubles from 380 to 760.
        play_sound_full(flight.breath_sound, kSoundLoop | kSoundProtected, 0, 380);
        ramp_sound_volume(flight.breath_sound, 90, 4000);
        ramp_sound_pitch(flight.breath_sound, 760, 5000);
    }
}

void draw_star_flight(uint32_t ms_unsigned) {
    const int32_t ms = static_cast<int32_t>(ms_unsigned);
    const int32_t v = flight_speed(ms);
    // The pitch falls over the same 3500 ms in which flight_speed slows down. The flag keeps later
    // pictures from starting the ramp again.
    if (!flight.pitch_cue_done && ms > 8500 && flight.breath_sound >= 0) {
        ramp_sound_pitch(flight.breath_sound, 300, 3500);
        flight.pitch_cue_done = 1;
    }
    clear_frame(0);
    draw_glow(ms);
    move_and_draw_stars(v);
}

void scene3_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress) {
    draw_star_flight(ticks_to_ms(elapsed));
    show_phase_palette(flight.palette, phase, progress);
    fade_sound_at_closing(flight.breath_sound, phase, flight.fade_cue_done, 2000);
    present_frame();
}

void scene3_release() {
    if (flight.breath_sound >= 0) free_sound(flight.breath_sound);
    flight.breath_sound = -1;
}

void scene03_tick() { run_timed_scene(flight.timed); }
