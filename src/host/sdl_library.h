// SDL, loaded when the window or the host's sound first needs it. The
// program does not link SDL (nor Xlib): the dynamic loader then maps only the
// C and C++ runtimes before main, so the program catches SIGINT and SIGTERM
// almost at once, and a run without a window or host sound never maps the
// fifty-odd libraries that SDL pulls in.
//
// SDL's headers still give the types and constants; its functions are called
// through `sdl`, one pointer a function, named as SDL names it without the
// prefix (sdl.CreateWindow is SDL_CreateWindow).
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

struct SdlLibrary {
    // Start and end
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_GetError) GetError = nullptr;
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver = nullptr;
    // Windows and events
    decltype(&SDL_CreateWindow) CreateWindow = nullptr;
    decltype(&SDL_DestroyWindow) DestroyWindow = nullptr;
    decltype(&SDL_GetWindowFlags) GetWindowFlags = nullptr;
    decltype(&SDL_SetWindowFullscreen) SetWindowFullscreen = nullptr;
    decltype(&SDL_SetWindowMinimumSize) SetWindowMinimumSize = nullptr;
    decltype(&SDL_ShowWindow) ShowWindow = nullptr;
    decltype(&SDL_GetWindowWMInfo) GetWindowWMInfo = nullptr;
    decltype(&SDL_GetDisplayBounds) GetDisplayBounds = nullptr;
    decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds = nullptr;
    decltype(&SDL_SetWindowIcon) SetWindowIcon = nullptr;
    decltype(&SDL_SetWindowTitle) SetWindowTitle = nullptr;
    decltype(&SDL_ShowCursor) ShowCursor = nullptr;
    decltype(&SDL_WaitEventTimeout) WaitEventTimeout = nullptr;
    decltype(&SDL_PollEvent) PollEvent = nullptr;
    // Surfaces and pixel formats
    decltype(&SDL_AllocFormat) AllocFormat = nullptr;
    decltype(&SDL_FreeFormat) FreeFormat = nullptr;
    decltype(&SDL_MapRGB) MapRGB = nullptr;
    decltype(&SDL_CreateRGBSurfaceWithFormatFrom) CreateRGBSurfaceWithFormatFrom = nullptr;
    decltype(&SDL_FreeSurface) FreeSurface = nullptr;
    decltype(&SDL_LockSurface) LockSurface = nullptr;
    decltype(&SDL_UnlockSurface) UnlockSurface = nullptr;
    decltype(&SDL_FillRect) FillRect = nullptr;
    decltype(&SDL_UpperBlitScaled) BlitScaled = nullptr;  // SDL_BlitScaled is a macro for it
    decltype(&SDL_GetWindowSurface) GetWindowSurface = nullptr;
    decltype(&SDL_UpdateWindowSurface) UpdateWindowSurface = nullptr;
    decltype(&SDL_UpdateWindowSurfaceRects) UpdateWindowSurfaceRects = nullptr;
    // The renderer
    decltype(&SDL_CreateRenderer) CreateRenderer = nullptr;
    decltype(&SDL_DestroyRenderer) DestroyRenderer = nullptr;
    decltype(&SDL_GetRendererInfo) GetRendererInfo = nullptr;
    decltype(&SDL_RenderSetLogicalSize) RenderSetLogicalSize = nullptr;
    decltype(&SDL_SetRenderDrawColor) SetRenderDrawColor = nullptr;
    decltype(&SDL_RenderClear) RenderClear = nullptr;
    decltype(&SDL_RenderCopy) RenderCopy = nullptr;
    decltype(&SDL_RenderPresent) RenderPresent = nullptr;
    decltype(&SDL_CreateTexture) CreateTexture = nullptr;
    decltype(&SDL_DestroyTexture) DestroyTexture = nullptr;
    decltype(&SDL_UpdateTexture) UpdateTexture = nullptr;
    decltype(&SDL_GL_GetCurrentContext) GL_GetCurrentContext = nullptr;
    decltype(&SDL_GL_GetProcAddress) GL_GetProcAddress = nullptr;
    // Sound
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
};

// Filled by sdl_load; every pointer is null before.
extern SdlLibrary sdl;

// The library's file name, as the dynamic loader looks it up.
inline constexpr const char kSdlLibrary[] = "libSDL2-2.0.so.0";

// Loads SDL and fills `sdl`, the first time; false, with the reason in
// *why, when the library or one of its functions cannot be found (and then
// every time after). Safe from any thread.
bool sdl_load(std::string* why);
