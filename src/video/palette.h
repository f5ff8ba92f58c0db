// The palette: 256 entries sent to the DAC, only the changed span and, while
// the frame clock is locked, at the next retrace; palette arithmetic and
// builders.
#pragma once

#include <array>
#include <cstdint>

// 256 entries of red, green, blue, 0..63 each.
using Palette = std::array<uint8_t, 768>;

// The palette most scenes build into and send.
extern Palette scene_palette;

void set_palette(const Palette& palette);
void flush_pending_palette();
void read_dac_palette(Palette& out);
const Palette& current_palette();
void copy_palette(Palette& dst, const Palette& src);
void blend_palettes(Palette& out, const Palette& from, const Palette& to, float t);
void set_palette_scaled(const Palette& palette, float factor);
void set_palette_entry(int index, uint8_t r, uint8_t g, uint8_t b);
int load_palette_file(const char* name);
int save_palette_file(const Palette& palette, const char* name);

void rotate_palette_down(Palette& palette, int first, int last);
void rotate_palette_up(Palette& palette, int first, int last);
void build_grey_palette(Palette& out);
void build_red_ramp(Palette& out);
void build_green_ramp(Palette& out);
void build_blue_ramp(Palette& out);
void build_hue_wheel(Palette& out);

// Until the next retrace begins (the next tick while the clock is locked).
void wait_retrace();
