// Scene 10: trembling seam struck by claps.
#include "scenes/scene10_seam.h"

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

// Renders one texture split by a moving column, with sounds and a palette rebuilt for the picture.
// scene10_init fills the sine table before the texture, because both the texture and the seam's
// path read it, and then loads the sounds. In scene10_draw, draw_seam fires the cues that are due,
// sets the shake in jx and jy, paints rows, dots and teeth, and returns the time since the last
// clap; build_shown_palette takes that time for its flash. State is shared through the static
// `seam`, so init must run before a draw, and release gives up the texture and sounds.
Seam seam{TimedScene{scene_length(10), 0, 0, 2, scene10_init, scene10_draw, scene10_release,
                     clock_after_init}};

// The mask wraps the index onto one turn of 1024 steps, negative values too: -1 reads entry 1023.
// Results lie within -1024..1024, so callers scale them down by division.
int32_t wave_at(int32_t index) { return seam.wave[index & 1023]; }

void fill_wave() {
    for (int32_t j = 0; j < 1024; ++j) {
        seam.wave[j] = static_cast<int32_t>(std::sin(j * 6.2831853 / 1024) * 1024.0);
    }
}

void set_entry(Palette& palette, int32_t index, int32_t r, int32_t g, int32_t b) {
    palette[index * 3 + 0] = static_cast<uint8_t>(r);
    palette[index * 3 + 1] = static_cast<uint8_t>(g);
    palette[index * 3 + 2] = static_cast<uint8_t>(b);
}

// Warm ramp on 1..127, cold blue on 128..191, seam line, teeth and dots.
void build_seam_palette(Palette& palette) {
    build_warm_ramp(palette);
    // Rises from (4, 2, 8) to (38, 26, 60). The 64 entries match draw_surface_row, where texel >>
    // 2 adds 0..63 to 128.
    for (int32_t j = 0; j < 64; ++j) set_entry(palette, 128 + j, 34 * j / 63 + 4, 24 * j / 63 + 2, 52 * j / 63 + 8);
    set_entry(palette, kSeamColour, 63, 50, 46);
    set_entry(palette, kTeethColour, 63, 63, 60);
    set_entry(palette, kDotColour, 24, 3, 6);
}


// Starts the loop at volume 0 and leaves the rise to the two ramps; cry_started keeps later
// pictures from restarting it.
void start_cry(int32_t ms) {
    if (seam.cry_started || ms <= 2500 || seam.cry_sound < 0) return;
    play_sound_full(seam.cry_sound, kSoundLoop | kSoundProtected, 0, 200);
    ramp_sound_volume(seam.cry_sound, 120, 12000);
    ramp_sound_pitch(seam.cry_sound, 330, 14000);
    seam.cry_started = 1;
}

// Nine dots in an arc beside the seam where it stands at the clap (offset
// `o`), on the right for even claps.
void leave_dots(int32_t k, int32_t ms, int32_t o) {
    // r is 40..159, so the arc's rows, r - 20 to r + 20, stay within 20..179.
    const int32_t r = static_cast<int32_t>(rand_below(seam.random, 120)) + 40;
    const int32_t side = k % 2 == 0 ? 14 : -14;
    const int32_t sign = k % 2 == 0 ? 1 : -1;
    // Six claps of nine dots take 54 of the 60 slots; the bound protects the array should either
    // number grow.
    for (int32_t n = -4; n <= 4 && seam.dot_count < kMaxDots; ++n) {
        SeamDot& dot = seam.dots[seam.dot_count++];
        dot.y = r - 20 + 5 * (n + 4);
        // n * n / 2 runs 8, 4, 2, 0, 0, 0, 2, 4, 8, which bends the ends away from the seam. The
        // column is stored, so the dots stay behind when the seam moves on.
        dot.x = seam_column(dot.y, ms, o) + side + sign * (n * n / 2);
        dot.ms = ms;
    }
}

// Fires at most one clap per call, on the first picture at or after its planned time. last_clap_ms
// takes the real time, so flash and shake start at full strength even on a late picture.
void strike_clap(int32_t ms, int32_t o) {
    if (seam.next_clap >= kClapCount || ms < CLAP_TIMES[seam.next_clap]) return;
    const int32_t k = seam.next_clap;
    if (seam.clap_sound >= 0) play_sound_full(seam.clap_sound, 0, 250, 200 + 20 * k);
    seam.last_clap_ms = ms;
    leave_dots(k, ms, o);
    seam.next_clap += 1;
}

// Strong right after a clap, otherwise growing slowly with time.
void shake(int32_t ms, int32_t since) {
    // a is 10 at the clap, 5 after 200 ms and 0 from 361 to 399 ms; then the slow term takes over,
    // which reaches 5 at 12 s.
    const int32_t a = since < 400 ? (400 - since) / 40 : ms / 4000 + 2;
    seam.jx = static_cast<int32_t>(rand_below(seam.random, static_cast<uint32_t>(2 * a + 1))) - a;
    // jy spans -(a / 2) to a - a / 2, for a = 5 that is -2..3. The + 1 keeps the random bound at 1
    // or more when a is 0.
    seam.jy = static_cast<int32_t>(rand_below(seam.random, static_cast<uint32_t>(a + 1))) - a / 2;
}

void draw_dots(int32_t ms) {
    for (int32_t i = 0; i < seam.dot_count; ++i) {
        const SeamDot& dot = seam.dots[i];
        const int32_t age = ms - dot.ms;
        // The radius is 3 for two seconds, 2 for the next two and 1 for the last.
        if (age < kDotLifeMs) fill_disc(dot.x + seam.jx, dot.y + seam.jy, 3 - age / 2000, kDotColour);
    }
}

// Two rows of teeth, closing on the seam during the last 450 ms before a clap.
void draw_teeth(int32_t ms, int32_t o) {
    if (seam.next_clap >= kClapCount) return;
    const int32_t d = CLAP_TIMES[seam.next_clap] - ms;
    if (d >= kTeethMs) return;
    // Distance still to close: 29 columns at d = 449, 15 at d = 225, and 0 below 15 ms, when the
    // tips reach 2 columns past the seam from both sides.
    const int32_t g = d * 30 / kTeethMs;
    for (int32_t n = -7; n <= 7; ++n) {
        const int32_t h = 8 * n + 100 + seam.jy;
        const int32_t b = seam_column(h, ms, o) + seam.jx;
        const ScreenPoint left[3] = {{b - 16 - g, h - 2}, {b + 2 - g, h}, {b - 16 - g, h + 2}};
        // Right teeth sit 4 rows lower than the left ones, halfway along the 8-row spacing, so the
        // two rows interlock.
        const ScreenPoint right[3] = {{b + 16 + g, h + 2}, {b - 2 + g, h + 4}, {b + 16 + g, h + 6}};
        fill_polygon(left, 3, kTeethColour);
        fill_polygon(right, 3, kTeethColour);
    }
}

// Both ends are included. 8 eighths change nothing; 13 turn 40 into 65, which is cut to 63, the
// top of the component scale.
void scale_entries(Palette& palette, int32_t first, int32_t last, int32_t eighths) {
    for (int32_t i = first * 3; i < (last + 1) * 3; ++i) {
        palette[i] = static_cast<uint8_t>(std::min(palette[i] * eighths / 8, 63));
    }
}

}  // namespace

Seam& seam_state() { return seam; }

// Needs the wave table. The index steps per texel are multiples of 4, so 256 texels make whole
// turns of 1024 and the waves join where the texture wraps.
void fill_seam_texture() {
    for (int32_t i = 0; i < kTextureSize; ++i) {
        for (int32_t j = 0; j < kTextureSize; ++j) {
            // Noise gives 0..9 and the waves at most 42, 42 and 17 either way, so around 140 the
            // sum stays within 39..250, inside the clamp.
            const int32_t value = static_cast<int32_t>(rand_below(seam.random, 10)) +
                                  wave_at(wave_at(8 * i) / 6 + 4 * j) / 24 +
                                  wave_at(wave_at(12 * j) / 8 + 4 * i) / 24 + wave_at(12 * i + 12 * j) / 60 +
                                  140;
            seam.texture[i * kTextureSize + j] = static_cast<uint8_t>(std::clamp(value, 0, 255));
        }
        if (i % 4 == 0) audio_pump();
    }
}

int32_t seam_column(int32_t row, int32_t ms, int32_t offset) {
    // Waves of 18 and 6 columns travel in opposite directions along the seam; the masked term adds
    // a ragged 0..7 that changes every 50 ms. Apart from offset, the result lies within 133..188.
    return offset + 157 + wave_at(3 * row + ms / 4) * 18 / 1024 + wave_at(11 * row - ms / 3) * 6 / 1024 +
           ((37 * row + ms / 50) & 7);
}

int32_t seam_offset(int32_t ms) {
    // The main swing takes 6144 ms and widens by a column every 200 ms, from 40 to 110 at 14 s;
    // the smaller one, 12 columns, takes 2048 ms.
    return (ms / 200 + 40) * wave_at(ms / 6) / 1024 + wave_at(ms / 2) * 12 / 1024;
}

void scene10_init() {
    seam.random.rand_state = 1414;
    // Far enough back that neither the flash nor the strong shake shows before the first clap.
    seam.last_clap_ms = -10000;
    seam.cry_started = 0;
    seam.next_clap = 0;
    seam.dot_count = 0;
    fill_wave();

    build_seam_palette(seam.palette);
    open_scene_in_black(seam.palette);

    // When this fails, texture stays null and scene10_draw shows a black frame instead.
    seam.texture = static_cast<uint8_t*>(scene_allocate(kTextureSize * kTextureSize));
    if (seam.texture) fill_seam_texture();

    seam.breath_sound = load_sound("audios\\souffle.wav");
    seam.cry_sound = load_sound("audios\\cri.wav");
    seam.clap_sound = load_sound("audios\\claque.wav");
    if (seam.breath_sound >= 0) {
        play_sound_full(seam.breath_sound, kSoundLoop | kSoundProtected, 0, 420);
        ramp_sound_volume(seam.breath_sound, 170, 2000);
    }
}

// Pixels [from, to) of a row from the texture row, which wraps every 256
// columns, through `shade`: in runs that do not wrap, so that each is a
// plain loop over consecutive bytes.
template <typename Shade>
void put_texels(uint8_t* pixel, const uint8_t* texels, int32_t column, int32_t from, int32_t to, Shade shade) {
    for (int32_t x = from; x < to;) {
        const int32_t c = (column + x) & 255;
        // With c = 250 and 100 pixels to go, the first run is 6 long and the next starts at texel
        // 0 with 94.
        const int32_t run = std::min(to - x, 256 - c);
        for (int32_t i = 0; i < run; ++i) pixel[x + i] = shade(texels[c + i]);
        x += run;
    }
}

void draw_surface_row(int32_t y, int32_t s, int32_t texture_row, int32_t texture_column) {
    // The line covers s - 1 to s + 1: s = 160 gives 159 and 162. Off screen the clamps leave one
    // surface: s = -5 gives 0 and 0, all cold; s = 330 gives 320 and 320, all warm.
    const int32_t left = std::clamp(s - 1, 0, 320);
    const int32_t right = std::min(std::max(s + 2, left), 320);
    const uint8_t* texels = seam.texture + (texture_row & 255) * kTextureSize;
    uint8_t* pixel = frame_buffer + y * 320;
    put_texels(pixel, texels, texture_column, 0, left, [](uint8_t t) { return static_cast<uint8_t>(t >> 1); });
    for (int32_t x = left; x < right; ++x) pixel[x] = kSeamColour;
    put_texels(pixel, texels, texture_column, right, 320,
               [](uint8_t t) { return static_cast<uint8_t>((t >> 2) + 128); });
}

// The clap comes before `since` is taken, so its own picture gets 0, and the shake is set before
// anything is drawn with it. The seam line itself does not shake; surfaces, dots and teeth do.
int32_t draw_seam(int32_t ms) {
    start_cry(ms);
    const int32_t o = seam_offset(ms);
    strike_clap(ms, o);
    const int32_t since = ms - seam.last_clap_ms;
    shake(ms, since);
    for (int32_t y = 0; y < 200; ++y) {
        draw_surface_row(y, seam_column(y, ms, o), ms / 20 + seam.jy + y, ms / 9 + seam.jx);
    }
    draw_dots(ms);
    draw_teeth(ms, o);
    return since;
}

void build_shown_palette(int32_t ms, int32_t since_clap) {
    copy_palette(seam.shown_palette, seam.palette);
    // The side the seam swings toward grows brighter, the other one dimmer.
    const int32_t q = seam_offset(ms) / 16;
    // A positive offset moves the seam right and brightens the warm side: offset 80 gives q = 5,
    // so warm entries are scaled by 13/8 and cold ones by 3/8.
    scale_entries(seam.shown_palette, 1, 127, std::clamp(q + 8, 3, 13));
    scale_entries(seam.shown_palette, 128, 191, std::clamp(8 - q, 3, 13));
    if (since_clap < kFlashMs) {
        // Moves each component a quarter of the way to (63, 60, 58); a 0 in red becomes 15. Entry
        // 0 is left out.
        for (int32_t i = 1; i < 256; ++i) {
            uint8_t* entry = seam.shown_palette.data() + i * 3;
            entry[0] = static_cast<uint8_t>((3 * entry[0] + 63) / 4);
            entry[1] = static_cast<uint8_t>((3 * entry[1] + 60) / 4);
            entry[2] = static_cast<uint8_t>((3 * entry[2] + 58) / 4);
        }
    }
}

void scene10_draw(uint32_t elapsed, ScenePhase, uint32_t) {
    if (!seam.texture) {
        present_black_frame();
        return;
    }
    const int32_t ms = static_cast<int32_t>(ticks_to_ms(elapsed));
    build_shown_palette(ms, draw_seam(ms));
    set_palette(seam.shown_palette);
    present_frame();
}

void scene10_release() {
    std::free(seam.texture);
    seam.texture = nullptr;
    // Resetting the ids to -1 makes a second release skip them.
    for (int32_t* id : {&seam.breath_sound, &seam.cry_sound, &seam.clap_sound}) {
        if (*id >= 0) free_sound(*id);
        *id = -1;
    }
}

void scene10_tick() { run_timed_scene(seam.timed); }
