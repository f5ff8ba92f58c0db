// The icon set through set_window_icon, given to SDL's windows.
#pragma once

#include <SDL.h>

// Shows the icon on `window`; nothing when no icon was set.
void apply_window_icon(SDL_Window* window);
