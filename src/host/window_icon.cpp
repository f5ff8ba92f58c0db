/*
 * Keeps one icon for the process; a window gets whichever was set before apply_window_icon runs on
 * it.
 */
#include "host/window_icon.h"

#include "host/front_end.h"
#include "host/sdl_library.h"

namespace {

WindowIcon icon;

}  // namespace

// Copies the pixel pointer, not the pixels, which must stay valid for later apply_window_icon
// calls.
void set_window_icon(const WindowIcon& pixels) { icon = pixels; }

void apply_window_icon(SDL_Window* window) {
    if (!window || !icon.rgba || icon.width <= 0 || icon.height <= 0) return;
    // The surface only borrows the pixels; SDL copies them into the window.
    SDL_Surface* surface = sdl.CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(icon.rgba), icon.width,
                                                              icon.height, 32, icon.width * 4,
                                                              SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    sdl.SetWindowIcon(window, surface);
    // Frees the surface alone, not the borrowed pixels.
    sdl.FreeSurface(surface);
}
