// Scene 14: credits.
#include "scenes/scene14_credits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/music.h"
#include "build_stamp.h"
#include "clock/frame_clock.h"
#include "scenes/scenes.h"
#include "scenes/toolkit.h"
#include "video/draw.h"

namespace {

// Shows a name in flowing colours, then a build stamp, each fading in and out through the palette
// alone. scene14_init prepares the stamp, the fonts and the palette in the shared scene object,
// and has to run before a draw. scene14_draw turns elapsed time into milliseconds, from which
// draw_credits picks the picture and credits_brightness the palette scale. scene14_release gives
// back what init acquired and frees the music.
Credits scene{TimedScene{scene_length(14), 0, 0, 2, scene14_init, scene14_draw, scene14_release}};

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 1..12, or 13 when the date does not start with a month's abbreviation.
int32_t month_number(const char* date) {
    for (int32_t m = 0; m < 12; ++m) {
        if (std::strncmp(date, kMonths[m], 3) == 0) return m + 1;
    }
    return 13;
}

void set_entry(Palette& palette, int32_t index, int32_t r, int32_t g, int32_t b) {
    palette[index * 3 + 0] = static_cast<uint8_t>(r);
    palette[index * 3 + 1] = static_cast<uint8_t>(g);
    palette[index * 3 + 2] = static_cast<uint8_t>(b);
}

// An empty 16 x 16 font of the scene's own, filled with the credits glyphs
// when its storage can be had.
void set_up_credits_font() {
    Font& font = scene.credits_font;
    font.kind = kFont16x16;
    font.glyph_count = 0;
    font.capacity = kFontCapacity;
    font.glyph_size = 32;
    std::fill(std::begin(font.glyph_index), std::end(font.glyph_index), -1);
    // Cleared before the allocation, so a failure leaves it 0 and draw_credits shows empty frames.
    scene.credits_font_ready = 0;
    font.glyph_data = static_cast<uint8_t*>(scene_allocate(kCreditsFontBytes));
    if (!font.glyph_data) return;
    // Fresh memory has no defined content; glyph bytes that are not defined later stay blank.
    std::memset(font.glyph_data, 0, kCreditsFontBytes);
    scene.credits_font_ready = 1;
    define_credits_glyphs(font);
}

// The name, each letter a hue of its own, the hues flowing 53 entries a
// second along the wheel.
void draw_credit_line(uint32_t ms) {
    // 160 entries over 14 letters make steps of 11, so the letters' hues all differ.
    const int32_t step = kHueWheelEntries / kCreditLength;
    const int32_t e = static_cast<int32_t>(ms * 53u / 1000u % kHueWheelEntries);
    for (int32_t i = 0; i < kCreditLength; ++i) {
        const int32_t x = (kScreenWidth - 16 * kCreditLength) / 2 + 16 * i;
        // At 1000 ms e is 53: letter 3 takes 64 + 86 = 150, and letter 10 wraps from 163 to 3,
        // giving 67. The modulo keeps the hues below kStampColour.
        const int32_t colour = kHueWheelFirst + (e + i * step) % kHueWheelEntries;
        draw_char(x, 92, static_cast<uint8_t>(kCreditLine[i]), colour, scene.credits_style);
    }
}

}  // namespace

Credits& credits_state() { return scene; }

void format_build_stamp(const char* date, const char* time) {
    // The date must have at least 11 characters and the time 5, as the positions below are read
    // without a length check. The output fills the 19 bytes exactly.
    const int32_t m = month_number(date);
    char* out = scene.build_stamp;
    *out++ = date[4] == ' ' ? '0' : date[4];
    *out++ = date[5];
    *out++ = '/';
    *out++ = static_cast<char>('0' + m / 10);
    *out++ = static_cast<char>('0' + m % 10);
    *out++ = '/';
    for (int32_t i = 7; i <= 10; ++i) *out++ = date[i];
    for (char c : {' ', '-', ' '}) *out++ = c;
    *out++ = time[0];
    *out++ = time[1];
    *out++ = ':';
    *out++ = time[3];
    *out++ = time[4];
    *out = '\0';
}

void build_credits_palette(Palette& palette) {
    palette.fill(0);
    for (int32_t k = 0; k < kHueWheelEntries; ++k) {
        // Stretches the 160 entries over six sectors of 64 levels. k = 40 gives v = 96, sector 1
        // and b = 32, so the colour is (31, 63, 0). The last entry is (63, 0, 2), next to the
        // first, so the flow shows no seam.
        const int32_t v = 384 * k / kHueWheelEntries;
        const int32_t b = v % 64;
        switch (v / 64) {
            case 0: set_entry(palette, kHueWheelFirst + k, 63, b, 0); break;
            case 1: set_entry(palette, kHueWheelFirst + k, 63 - b, 63, 0); break;
            case 2: set_entry(palette, kHueWheelFirst + k, 0, 63, b); break;
            case 3: set_entry(palette, kHueWheelFirst + k, 0, 63 - b, 63); break;
            case 4: set_entry(palette, kHueWheelFirst + k, b, 0, 63); break;
            default: set_entry(palette, kHueWheelFirst + k, 63, 0, 63 - b); break;
        }
    }
    set_entry(palette, kStampColour, 63, 63, 63);
}

int32_t credits_brightness(uint32_t ms) {
    // Times past the second part stay in it, with local beyond kCreditPartMs, and give 0. That
    // test also keeps the subtraction further down from wrapping below zero.
    const uint32_t part = std::min(ms / kCreditPartMs, 1u);
    const uint32_t local = ms - kCreditPartMs * part;
    if (local > kCreditPartMs) return 0;
    // 150 ms into a part gives 128, and so does 150 ms before its end.
    if (local < kCreditFadeMs) return static_cast<int32_t>(local * 256u / kCreditFadeMs);
    if (local >= kCreditPartMs - kCreditFadeMs) {
        return static_cast<int32_t>((kCreditPartMs - local) * 256u / kCreditFadeMs);
    }
    return 256;
}

void scene14_init() {
    present_black_frame();
    format_build_stamp(AMOUR_BUILD_DATE, AMOUR_BUILD_TIME);

    // font_small is shared, so the scene notes whether it built the font and later frees just its
    // own.
    if (!font_small) {
        build_font_small();
        scene.built_small_font = 1;
    } else {
        scene.built_small_font = 0;
    }
    set_up_credits_font();
    // Holds a pointer to the font inside scene, not a copy.
    scene.credits_style = TextStyle{1, &scene.credits_font, 16};

    build_credits_palette(scene.palette);
    scene.music_fading = 0;
    set_palette_scaled(scene.palette, 0.0f);
}

void draw_credits(uint32_t ms) {
    // The flag starts the fade once. It comes before the font test, so the music fades even when
    // there is nothing to draw.
    if (!scene.music_fading && ms >= 6000) {
        scene.music_fading = 1;
        music_fade_out(3000);
    }
    clear_frame(0);
    if (!scene.credits_font_ready) return;
    // Divides as credits_brightness does, so the pictures change places at brightness 0.
    if (ms / kCreditPartMs == 0) {
        draw_credit_line(ms);
    } else {
        draw_text_centered(184, scene.build_stamp, kStampColour, text_small);
    }
}

void scene14_draw(uint32_t elapsed, ScenePhase, uint32_t) {
    const uint32_t ms = ticks_to_ms(elapsed);
    draw_credits(ms);
    // The phase and progress go unused: the fades come from credits_brightness.
    set_palette_scaled(scene.palette, static_cast<float>(credits_brightness(ms)) / 256.0f);
    present_frame();
}

void scene14_release() {
    // The flags are cleared with the memory, so a second release does not free it again.
    if (scene.credits_font_ready) {
        std::free(scene.credits_font.glyph_data);
        scene.credits_font.glyph_data = nullptr;
        scene.credits_font_ready = 0;
    }
    if (scene.built_small_font) {
        free_font(&font_small);
        scene.built_small_font = 0;
    }
    music_free();
}

void scene14_tick() { run_timed_scene(scene.timed); }
