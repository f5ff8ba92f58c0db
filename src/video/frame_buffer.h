// The off-screen frame buffer, its presentation and the palette.
#pragma once

#include <array>
#include <cstdint>

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kFrameBytes = kScreenWidth * kScreenHeight;

// 256 entries of red, green, blue, 0..63 each.
using Palette = std::array<uint8_t, 768>;

// 320 x 200 palette indices, row-major; null before alloc_frame_buffer.
extern uint8_t* frame_buffer;

bool alloc_frame_buffer();
void free_frame_buffer();

using PresentHook = void (*)();
void present_frame();
void set_pre_present_hook(PresentHook hook);
void set_present_hook(PresentHook hook);
void wait_retrace();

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
void hide_cursor();
void show_cursor();
