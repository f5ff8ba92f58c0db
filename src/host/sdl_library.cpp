// SDL's functions, looked up by name on first use.
#include "host/sdl_library.h"

#include <mutex>

#include "host/shared_library.h"

SdlLibrary sdl;

namespace {

// Fills one pointer after the other from one library; the first that is
// missing is the reason, and leaves the rest alone.
class Binder {
public:
    explicit Binder(std::string* why) : why_(why) {}
    // The pointer type is deduced from the slot, so each function keeps its own SDL signature
    // through the cast. The name is only a string: the compiler cannot check that it matches the
    // slot.
    template <class Function>
    void operator()(Function& slot, const char* name) {
        // Once a lookup has failed the rest are skipped, so *why keeps naming the first missing
        // function.
        if (!ok_) return;
        void* function = library_function(kSdlLibrary, name, why_);
        ok_ = function != nullptr;
        slot = reinterpret_cast<Function>(function);
    }
    bool ok() const { return ok_; }

private:
    std::string* why_;
    bool ok_ = true;
};

// A function added to SdlLibrary needs its line here too; without one its pointer stays null
// although sdl_load reports success.
bool bind_functions(SdlLibrary& s, std::string* why) {
    Binder bind(why);
    bind(s.InitSubSystem, "SDL_InitSubSystem");
    bind(s.QuitSubSystem, "SDL_QuitSubSystem");
    bind(s.GetError, "SDL_GetError");
    bind(s.SetHint, "SDL_SetHint");
    bind(s.GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver");
    bind(s.CreateWindow, "SDL_CreateWindow");
    bind(s.DestroyWindow, "SDL_DestroyWindow");
    bind(s.GetWindowFlags, "SDL_GetWindowFlags");
    bind(s.SetWindowFullscreen, "SDL_SetWindowFullscreen");
    bind(s.SetWindowMinimumSize, "SDL_SetWindowMinimumSize");
    bind(s.ShowWindow, "SDL_ShowWindow");
    bind(s.GetWindowWMInfo, "SDL_GetWindowWMInfo");
    bind(s.GetDisplayBounds, "SDL_GetDisplayBounds");
    bind(s.GetDisplayUsableBounds, "SDL_GetDisplayUsableBounds");
    bind(s.SetWindowIcon, "SDL_SetWindowIcon");
    bind(s.SetWindowTitle, "SDL_SetWindowTitle");
    bind(s.ShowCursor, "SDL_ShowCursor");
    bind(s.WaitEventTimeout, "SDL_WaitEventTimeout");
    bind(s.PollEvent, "SDL_PollEvent");
    bind(s.AllocFormat, "SDL_AllocFormat");
    bind(s.FreeFormat, "SDL_FreeFormat");
    bind(s.MapRGB, "SDL_MapRGB");
    bind(s.CreateRGBSurfaceWithFormatFrom, "SDL_CreateRGBSurfaceWithFormatFrom");
    bind(s.FreeSurface, "SDL_FreeSurface");
    bind(s.LockSurface, "SDL_LockSurface");
    bind(s.UnlockSurface, "SDL_UnlockSurface");
    bind(s.FillRect, "SDL_FillRect");
    // The lookup needs the name the library exports; a macro has no symbol to find.
    bind(s.BlitScaled, "SDL_UpperBlitScaled");
    bind(s.GetWindowSurface, "SDL_GetWindowSurface");
    bind(s.UpdateWindowSurface, "SDL_UpdateWindowSurface");
    bind(s.UpdateWindowSurfaceRects, "SDL_UpdateWindowSurfaceRects");
    bind(s.CreateRenderer, "SDL_CreateRenderer");
    bind(s.DestroyRenderer, "SDL_DestroyRenderer");
    bind(s.GetRendererInfo, "SDL_GetRendererInfo");
    bind(s.RenderSetLogicalSize, "SDL_RenderSetLogicalSize");
    bind(s.SetRenderDrawColor, "SDL_SetRenderDrawColor");
    bind(s.RenderClear, "SDL_RenderClear");
    bind(s.RenderCopy, "SDL_RenderCopy");
    bind(s.RenderPresent, "SDL_RenderPresent");
    bind(s.CreateTexture, "SDL_CreateTexture");
    bind(s.DestroyTexture, "SDL_DestroyTexture");
    bind(s.UpdateTexture, "SDL_UpdateTexture");
    bind(s.GL_GetCurrentContext, "SDL_GL_GetCurrentContext");
    bind(s.GL_GetProcAddress, "SDL_GL_GetProcAddress");
    bind(s.OpenAudioDevice, "SDL_OpenAudioDevice");
    bind(s.PauseAudioDevice, "SDL_PauseAudioDevice");
    bind(s.CloseAudioDevice, "SDL_CloseAudioDevice");
    return bind.ok();
}

}  // namespace

bool sdl_load(std::string* why) {
    static std::mutex mutex;
    static bool tried = false;
    static bool loaded = false;
    static std::string failure;
    // Held during the first load, so a second thread waits and then sees the finished result.
    // Calls through sdl do not take this lock, so a thread calls sdl_load before it uses the
    // table.
    std::lock_guard<std::mutex> lock(mutex);
    if (!tried) {
        // Set before the outcome is known, so a failure is remembered as well and the lookups are
        // not repeated.
        tried = true;
        // Filled as a local and copied only when complete: after a failed load, sdl still holds
        // nothing but null pointers, not a partial set.
        SdlLibrary functions;
        loaded = bind_functions(functions, &failure);
        if (loaded) sdl = functions;
    }
    // The stored reason is given to each later caller too; on success *why is left untouched.
    if (!loaded) *why = failure;
    return loaded;
}
