// Scene 14: the author's name in rainbow colours that flow along the line,
// in a hand-drawn 16 x 16 font, then the program's build date and time in
// small white figures; each part fades in and out. The interlude's music
// fades out and is freed at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/sequencer.h"
#include "video/font.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

// The credit line, in the credits font's code page.
constexpr char kCreditLine[] = "AUTEUR INCONNU";
constexpr int32_t kCreditLength = sizeof(kCreditLine) - 1;
constexpr int32_t kCreditsFontBytes = 256 * 32;
constexpr int32_t kHueWheelFirst = 64;
constexpr int32_t kHueWheelEntries = 160;
constexpr int32_t kStampColour = 224;
constexpr uint32_t kCreditPartMs = 4600;
constexpr uint32_t kCreditFadeMs = 300;
// DD/MM/YYYY - HH:MM and a terminating zero.
constexpr int32_t kBuildStampBytes = 19;

struct Credits {
    TimedScene timed;
    Font credits_font;
    int32_t credits_font_ready = 0;
    TextStyle credits_style;
    int32_t built_small_font = 0;   // the scene made the 8 x 8 font and frees it
    char build_stamp[kBuildStampBytes] = {};
    Palette palette{};
    int32_t music_fading = 0;
};

// The scene's state (tests look inside and may set it up).
Credits& credits_state();

// Fills build_stamp from a date "Mmm dd yyyy" (day padded with a space) and a
// time "hh:mm:ss" as the compiler gives them; an unknown month gives 13.
void format_build_stamp(const char* date, const char* time);

// A hue wheel on entries 64..223, white on 224, black elsewhere.
void build_credits_palette(Palette& palette);

// Brightness 0..256 at ms: each 4.6 s part fades in and out over 300 ms.
int32_t credits_brightness(uint32_t ms);

void scene14_init();
// The picture of the credits at ms, with the music fade due by then. No
// palette sent, no presentation.
void draw_credits(uint32_t ms);
void scene14_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress);
void scene14_release();
