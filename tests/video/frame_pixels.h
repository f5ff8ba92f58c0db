// The frame buffer read back as a picture, for the tests of what draws into it.
#pragma once

#include <cstdint>

#include "video/frame_buffer.h"

// The colour index at (x, y); both inside the screen.
inline uint8_t pixel(int x, int y) { return frame_buffer[y * kScreenWidth + x]; }
