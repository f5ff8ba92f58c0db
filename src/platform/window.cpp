// The window: the VGA's picture at 4:3, letterboxed in a resizable window,
// and the host keyboard as scan codes for the machine's keyboard controller.
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/front_end.h"
#include "platform/machine.h"

namespace {

// Runs the host window from opening to closing, passing input to the machine and drawing the
// pictures it yields. window_open must succeed before window_run, which loops on the calling
// thread until the machine finishes: it handles the queued events, passes on escape signals and
// then calls present. The functions share the one window state, where the dirty flag set by
// events, the full-screen toggle and new pictures decides whether present draws at all.
constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<uint8_t> picture = std::vector<uint8_t>(kWidth * kHeight * 3);
    // Serial of the picture now in the texture; it means nothing until has_picture is set.
    uint64_t shown_serial = 0;
    bool has_picture = false;
    bool dirty = true;
};

Window win;

// Set-1 scan codes of the host keys; 0x100 marks the codes sent after E0h.
uint16_t scan_code(SDL_Scancode key) {
    static constexpr uint8_t kLetters[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    };
    // These ranges rely on SDL numbering the keys consecutively, with 0 after 9: key 0 gives 0x02
    // + 9 = 0x0B, and F10 gives 0x3B + 9 = 0x44. F11 and F12 do not continue that run of codes, so
    // they stand in the switch.
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) return kLetters[key - SDL_SCANCODE_A];
    if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0) return static_cast<uint16_t>(0x02 + (key - SDL_SCANCODE_1));
    if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) return static_cast<uint16_t>(0x3B + (key - SDL_SCANCODE_F1));
    switch (key) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    case SDL_SCANCODE_RCTRL: return 0x11D;
    case SDL_SCANCODE_RALT: return 0x138;
    case SDL_SCANCODE_HOME: return 0x147;
    case SDL_SCANCODE_UP: return 0x148;
    case SDL_SCANCODE_PAGEUP: return 0x149;
    case SDL_SCANCODE_LEFT: return 0x14B;
    case SDL_SCANCODE_RIGHT: return 0x14D;
    case SDL_SCANCODE_END: return 0x14F;
    case SDL_SCANCODE_DOWN: return 0x150;
    case SDL_SCANCODE_PAGEDOWN: return 0x151;
    case SDL_SCANCODE_INSERT: return 0x152;
    case SDL_SCANCODE_DELETE: return 0x153;
    // 0 means the key has no code here, and send_key drops it.
    default: return 0;
    }
}

void send_key(SDL_Scancode key, bool released) {
    const uint16_t code = scan_code(key);
    if (code == 0) return;
    if (code & 0x100) machine_key_event(0xE0);
    // The mask strips the 0x100 mark and bit 7 tells a release from a press: Left, 0x14B, goes out
    // as E0 4B when pressed and E0 CB when released.
    machine_key_event(static_cast<uint8_t>((code & 0x7F) | (released ? 0x80 : 0)));
}

void toggle_full_screen() {
    const bool full = (SDL_GetWindowFlags(win.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(win.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    win.dirty = true;
}

bool is_toggle(const SDL_KeyboardEvent& key) {
    if (key.keysym.scancode == SDL_SCANCODE_F11) return true;
    return key.keysym.scancode == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT);
}

void handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        // Closing the window only presses Escape in the machine; window_run goes on until the
        // machine itself finishes.
        machine_press_escape();
        break;
    case SDL_KEYDOWN:
        if (is_toggle(e.key)) {
            // Host key repeats are ignored here, or holding the key would flip the mode back and
            // forth. Other keys pass their repeats on to the machine.
            if (!e.key.repeat) toggle_full_screen();
        } else {
            send_key(e.key.keysym.scancode, false);
        }
        break;
    case SDL_KEYUP:
        if (!is_toggle(e.key)) send_key(e.key.keysym.scancode, true);
        break;
    case SDL_WINDOWEVENT:
        win.dirty = true;
        break;
    default:
        break;
    }
}

void present() {
    uint64_t serial = 0;
    // The first picture is taken whatever its serial, since it could equal the initial 0.
    if (machine_snapshot(win.picture.data(), &serial) && (!win.has_picture || serial != win.shown_serial)) {
        SDL_UpdateTexture(win.texture, nullptr, win.picture.data(), kWidth * 3);
        win.shown_serial = serial;
        win.has_picture = true;
        win.dirty = true;
    }
    if (!win.dirty) return;
    // The clear also blackens the bars around the picture, which the copy does not cover.
    SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
    SDL_RenderClear(win.renderer);
    if (win.has_picture) SDL_RenderCopy(win.renderer, win.texture, nullptr, nullptr);
    SDL_RenderPresent(win.renderer);
    win.dirty = false;
}

}  // namespace

bool window_open() {
    // Set before SDL starts, as SDL would otherwise turn an interrupt signal into a quit event;
    // window_run collects such signals through take_escape_signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Textures take their scaling filter when created, so this must precede SDL_CreateTexture.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    win.window = SDL_CreateWindow("amour", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (win.window) {
        win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!win.renderer) win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (win.renderer) {
        // 320 x 200 shown at 4:3; the logical size letterboxes it in any window.
        SDL_RenderSetLogicalSize(win.renderer, 640, 480);
        win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                        kWidth, kHeight);
    }
    // Each step runs only if the one before it succeeded, so a null texture stands for a failure
    // of any of them, and window_close releases whatever was made.
    if (!win.texture) {
        window_close();
        return false;
    }
    return true;
}

void window_run() {
    while (!machine_finished()) {
        SDL_Event e;
        // The wait ends after 4 ms even without events, so new pictures and signals are noticed.
        // The queue is then emptied before drawing, so a burst of resize events costs one redraw.
        if (SDL_WaitEventTimeout(&e, 4)) {
            handle(e);
            while (SDL_PollEvent(&e)) handle(e);
        }
        for (int n = take_escape_signals(); n > 0; --n) machine_press_escape();
        present();
    }
}

void window_close() {
    // The texture belongs to the renderer and the renderer to the window, so they go in that
    // order; the null checks let window_open call this after a partial start.
    if (win.texture) SDL_DestroyTexture(win.texture);
    if (win.renderer) SDL_DestroyRenderer(win.renderer);
    if (win.window) SDL_DestroyWindow(win.window);
    win.texture = nullptr;
    win.renderer = nullptr;
    win.window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
