// The off-screen frame buffer and its presentation (the palette is in
// video/palette.h).
#pragma once

#include <cstdint>

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kFrameBytes = kScreenWidth * kScreenHeight;

// 320 x 200 palette indices, row-major; null before alloc_frame_buffer.
extern uint8_t* frame_buffer;

bool alloc_frame_buffer();
void free_frame_buffer();

using PresentHook = void (*)();
void present_frame();
void set_pre_present_hook(PresentHook hook);
void set_present_hook(PresentHook hook);

void hide_cursor();
void show_cursor();
