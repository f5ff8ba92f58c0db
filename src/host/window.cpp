// The window: the VGA's picture at 4:3, letterboxed in a resizable window,
// and the host keyboard as scan codes for the machine's keyboard controller.
//
// The picture is converted, scaled and presented on this (the main) thread
// only: the machine hands it over as video memory and DAC, once per retrace,
// and never waits for the window. With a graphics card, SDL's renderer
// scales it and presents at the display's rate (vsync). Where OpenGL is only
// a software rasteriser (a virtual X server, a machine without a driver),
// the picture is scaled here instead, nearest neighbour, into the window's
// own surface: a fraction of the cost of rasterising it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gentle/gentle.h"
#include "host/front_end.h"
#include "host/picture_file.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "host/sdl_library.h"
#include "host/x_connection.h"
#include "host/window_icon.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kPixels = kWidth * kHeight;
// A new picture is expected about every 14.3 ms; the loop sleeps until
// shortly before that and then looks every few milliseconds.
constexpr uint64_t kPictureQuietNs = 12'000'000;
constexpr int kLookAgainMs = 2;
// In a window the pointer hides over the picture after this long without
// moving; in full screen it is always hidden.
constexpr uint64_t kPointerStillNs = 2'000'000'000;
constexpr int kMinimumWidth = 320;
constexpr int kMinimumHeight = 240;
constexpr int kLargestFirstScale = 3;  // 960 x 720
// Room the first size leaves for the window manager's frame before the
// frame is known (it is told only once the window shows): a title bar and
// borders up to these.
constexpr int kFrameAllowanceWidth = 16;
constexpr int kFrameAllowanceHeight = 48;

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;  // null: scaled here into the window surface
    SDL_Texture* texture = nullptr;
    std::unique_ptr<ScanPicture> incoming = std::make_unique<ScanPicture>();
    std::unique_ptr<ScanPicture> shown = std::make_unique<ScanPicture>();
    uint64_t serial = 0;
    uint64_t serial_ns = 0;   // when the machine last handed over a picture
    bool has_picture = false;
    bool dirty = true;        // the window needs drawing
    bool borders = true;      // software path: the letterbox needs clearing too
    uint64_t pointer_moved_ns = 0;
    bool pointer_hidden = false;
    bool video = false;               // SDL's video has started
    SDL_PixelFormat* argb = nullptr;  // the texture's format
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kPixels);  // in the target's format
    void (*viewer_key)(ViewerKey key) = nullptr;
};

Window win;

// Set-1 scan codes of the host keys; 0x100 marks the codes sent after E0h.
uint16_t scan_code(SDL_Scancode key) {
    static constexpr uint8_t kLetters[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    };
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
    default: return 0;
    }
}

void send_key(SDL_Scancode key, bool released) {
    const uint16_t code = scan_code(key);
    if (code == 0) return;
    if (code & 0x100) machine_key_event(0xE0);
    machine_key_event(static_cast<uint8_t>((code & 0x7F) | (released ? 0x80 : 0)));
}

bool full_screen() { return (sdl.GetWindowFlags(win.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

// The window manager puts the window back where it was when it leaves full
// screen; nothing else may resize it meanwhile (SDL resizes a window to the
// size it last knew when its minimum size is set, here the screen's).
void toggle_full_screen() {
    sdl.SetWindowFullscreen(win.window, full_screen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    win.dirty = true;
    win.borders = true;
}

bool is_toggle(const SDL_KeyboardEvent& key) {
    if (key.keysym.scancode == SDL_SCANCODE_F11) return true;
    return key.keysym.scancode == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT);
}

// Q, with Ctrl or without, quits as Esc does: the machine sees Esc. The
// letter is taken from the keyboard's layout, where the user sees it.
SDL_Scancode machine_key(const SDL_KeyboardEvent& key) {
    return key.keysym.sym == SDLK_q ? SDL_SCANCODE_ESCAPE : key.keysym.scancode;
}

// The viewer's keys: Space, Page Down, Page Up and Home go to the host
// entry rather than to the machine.
bool viewer_key_of(SDL_Scancode key, ViewerKey* out) {
    switch (key) {
    case SDL_SCANCODE_SPACE: *out = ViewerKey::pause; return true;
    case SDL_SCANCODE_PAGEDOWN: *out = ViewerKey::next_scene; return true;
    case SDL_SCANCODE_PAGEUP: *out = ViewerKey::previous_scene; return true;
    case SDL_SCANCODE_HOME: *out = ViewerKey::beginning; return true;
    default: return false;
    }
}

// F12: the picture on show into the pictures folder; its path on standard
// output.
void write_picture() {
    if (!win.has_picture) return;
    std::vector<uint8_t> rgb(static_cast<size_t>(kPixels) * 3);
    vga_scan_out(win.shown->state, win.shown->video, rgb.data());
    std::string why;
    const std::string path = write_picture_file(rgb.data(), pictures_folder(), &why);
    if (path.empty()) {
        std::fprintf(stderr, "amour: F12: the picture cannot be written: %s\n", why.c_str());
        return;
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
}

// Whether the key is the window's own: the full-screen toggle, F12 and the
// viewer's keys, done on its press.
bool take_window_key(const SDL_KeyboardEvent& key, bool pressed) {
    ViewerKey viewer;
    const bool viewers = viewer_key_of(key.keysym.scancode, &viewer) && win.viewer_key;
    if (!is_toggle(key) && !viewers && key.keysym.scancode != SDL_SCANCODE_F12) return false;
    if (!pressed || key.repeat) return true;
    if (is_toggle(key)) {
        toggle_full_screen();
    } else if (viewers) {
        win.viewer_key(viewer);
    } else {
        write_picture();
    }
    return true;
}

void show_pointer(bool shown) {
    if (shown == !win.pointer_hidden) return;
    sdl.ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
    win.pointer_hidden = !shown;
}

void update_pointer() {
    show_pointer(!full_screen() && host_monotonic_ns() - win.pointer_moved_ns < kPointerStillNs);
}

void handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        machine_press_escape();
        break;
    case SDL_KEYDOWN:
        if (!take_window_key(e.key, true)) send_key(machine_key(e.key), false);
        break;
    case SDL_KEYUP:
        if (!take_window_key(e.key, false)) send_key(machine_key(e.key), true);
        break;
    case SDL_MOUSEMOTION:
        win.pointer_moved_ns = host_monotonic_ns();
        break;
    case SDL_WINDOWEVENT:
        win.dirty = true;
        win.borders = true;
        break;
    default:
        break;
    }
}

// ---- the picture -------------------------------------------------------------

// The 256 colours the DAC shows, 6-bit values widened to 8, in `format`.
void dac_colours(const ScanState& state, const SDL_PixelFormat* format, uint32_t colours[256]) {
    for (int i = 0; i < 256; ++i) {
        const uint8_t* c = state.dac + i * 3;
        auto wide = [](uint8_t v) { return static_cast<uint8_t>(((v & 0x3F) << 2) | ((v & 0x3F) >> 4)); };
        colours[i] = state.mode == 0x13 ? sdl.MapRGB(format, wide(c[0]), wide(c[1]), wide(c[2]))
                                        : sdl.MapRGB(format, 0, 0, 0);
    }
}

// With --gentle: the limiter, stepped once for each picture the machine
// hands over (the window may draw a picture more than once).
struct Gentle {
    std::unique_ptr<GentleLimiter> limiter;
    uint64_t serial = 0;  // the picture last limited
    bool at_rest = true;  // the last picture limited showed what was asked
} gentle;

void convert_picture(const ScanPicture& picture, const SDL_PixelFormat* format) {
    if (gentle.limiter && gentle.serial == win.serial) return;  // win.pixels holds it already
    uint32_t colours[256];
    dac_colours(picture.state, format, colours);
    const uint8_t mask = picture.state.pel_mask;
    for (int i = 0; i < kPixels; ++i) win.pixels[i] = colours[picture.video[i] & mask];
    if (gentle.limiter) {
        gentle.at_rest = gentle.limiter->limit(win.pixels.data());
        gentle.serial = win.serial;
    }
}

// Takes the machine's newest picture; a picture like the one on show needs
// no drawing (black scenes, held frames).
void take_picture() {
    if (!machine_take_picture(win.incoming.get(), &win.serial)) return;
    win.serial_ns = host_monotonic_ns();
    if (!gentle.at_rest) win.dirty = true;  // the limiter moves on even when the picture holds
    if (win.has_picture && std::memcmp(win.incoming.get(), win.shown.get(), sizeof(ScanPicture)) == 0) return;
    win.shown.swap(win.incoming);
    win.has_picture = true;
    win.dirty = true;
}

// How long the loop may wait for events before it looks for a picture.
int wait_ms() {
    const uint64_t since = host_monotonic_ns() - win.serial_ns;
    if (since >= kPictureQuietNs) return kLookAgainMs;
    const int ms = static_cast<int>((kPictureQuietNs - since) / 1'000'000);
    return ms > 0 ? ms : 1;
}

// ---- drawing -------------------------------------------------------------------

// A surface of another depth than 32 bits gets the picture through SDL's
// own (slower) scaled blit.
void draw_software() {
    SDL_Surface* surface = sdl.GetWindowSurface(win.window);
    if (!surface) return;
    const PictureRect fit = fit_four_by_three(surface->w, surface->h);
    SDL_Rect r{fit.x, fit.y, fit.w, fit.h};
    if (win.borders) sdl.FillRect(surface, nullptr, sdl.MapRGB(surface->format, 0, 0, 0));
    if (win.has_picture && r.w > 0 && r.h > 0) {
        if (surface->format->BytesPerPixel == 4 && !gentle.limiter) {
            convert_picture(*win.shown, surface->format);
            if (SDL_MUSTLOCK(surface)) sdl.LockSurface(surface);
            scale_picture(win.pixels.data(), static_cast<uint8_t*>(surface->pixels), surface->pitch, fit);
            if (SDL_MUSTLOCK(surface)) sdl.UnlockSurface(surface);
        } else {
            convert_picture(*win.shown, win.argb);
            SDL_Surface* source = sdl.CreateRGBSurfaceWithFormatFrom(win.pixels.data(), kWidth, kHeight, 32,
                                                                     kWidth * 4, SDL_PIXELFORMAT_ARGB8888);
            if (source) sdl.BlitScaled(source, nullptr, surface, &r);
            sdl.FreeSurface(source);
        }
    }
    if (win.borders) {
        sdl.UpdateWindowSurface(win.window);
    } else {
        sdl.UpdateWindowSurfaceRects(win.window, &r, 1);
    }
    win.borders = false;
}

void draw_rendered() {
    if (win.has_picture) {
        convert_picture(*win.shown, win.argb);
        sdl.UpdateTexture(win.texture, nullptr, win.pixels.data(), kWidth * 4);
    }
    sdl.SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
    sdl.RenderClear(win.renderer);
    if (win.has_picture) sdl.RenderCopy(win.renderer, win.texture, nullptr, nullptr);
    sdl.RenderPresent(win.renderer);  // with vsync: waits for the display, on this thread only
}

void draw() {
    if (win.renderer) {
        draw_rendered();
    } else {
        draw_software();
    }
    win.dirty = false;
}

// ---- opening -------------------------------------------------------------------

// Whether the renderer's OpenGL is a software rasteriser, or the renderer
// software itself.
bool rasterised_in_software(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (sdl.GetRendererInfo(renderer, &info) != 0) return false;
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    if (std::strncmp(info.name, "opengl", 6) != 0 || !sdl.GL_GetCurrentContext()) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto get_string = reinterpret_cast<GetString>(sdl.GL_GetProcAddress("glGetString"));
    constexpr unsigned int kGlRenderer = 0x1F01;
    const auto* name = get_string ? reinterpret_cast<const char*>(get_string(kGlRenderer)) : nullptr;
    if (!name) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer"}) {
        if (std::strstr(name, soft)) return true;
    }
    return false;
}

// The first display's usable area; its whole area where SDL cannot tell.
PictureRect usable_area() {
    SDL_Rect r{0, 0, 0, 0};
    if (sdl.GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) sdl.GetDisplayBounds(0, &r);
    return PictureRect{r.x, r.y, r.w, r.h};
}

// The window is made hidden and in a window's state, so that its size hints
// (the minimum size) and the place it returns to from full screen hold from
// the start; then it goes to full screen if asked, and shows.
SDL_Window* create_window(bool full) {
    const PictureRect place = first_window_place(usable_area());
    SDL_Window* window = sdl.CreateWindow("amour", place.x, place.y, place.w, place.h,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window) return nullptr;
    sdl.SetWindowMinimumSize(window, kMinimumWidth, kMinimumHeight);
    if (full) sdl.SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    apply_window_icon(window);
    sdl.ShowWindow(window);
    return window;
}

// SDL's drivers that draw into memory only: a window there shows nothing.
bool shows_nothing(const char* driver) {
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// An environment variable's value; null when it is unset or empty.
const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The display announced, as the user would name it.
std::string announced_display() {
    if (const char* x = env_value("DISPLAY")) return std::string("DISPLAY=") + x;
    const char* w = env_value("WAYLAND_DISPLAY");
    return std::string("WAYLAND_DISPLAY=") + (w ? w : "");
}

// Where only one kind of display is announced, SDL is asked for that one:
// when it does not answer, SDL then reports it rather than falling back to
// its offscreen driver (and trying Wayland without a Wayland display).
void choose_video_driver() {
    if (std::getenv("SDL_VIDEODRIVER")) return;
    const bool x = env_value("DISPLAY") != nullptr;
    if (x != (env_value("WAYLAND_DISPLAY") != nullptr)) sdl.SetHint(SDL_HINT_VIDEODRIVER, x ? "x11" : "wayland");
}

bool refuse(std::string* why, const std::string& reason) {
    *why = reason;
    window_close();
    return false;
}

// A renderer on a graphics card, with its texture; false when there is none.
bool open_renderer() {
    win.renderer = sdl.CreateRenderer(win.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!win.renderer) return false;
    if (!rasterised_in_software(win.renderer)) {
        // 320 x 200 shown at 4:3; the logical size letterboxes it in any window.
        sdl.RenderSetLogicalSize(win.renderer, 640, 480);
        win.texture = sdl.CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        kWidth, kHeight);
        if (win.texture) return true;
    }
    sdl.DestroyRenderer(win.renderer);
    win.renderer = nullptr;
    return false;
}

// On X, a failed request about the window means that another program has
// destroyed it.
void watch_window_itself() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl.GetWindowWMInfo(win.window, &info) && info.subsystem == SDL_SYSWM_X11) {
        watch_x_window(info.info.x11.window);
    }
}

}  // namespace

PictureRect fit_four_by_three(int w, int h) {
    int pw = w;
    int ph = w * 3 / 4;
    if (ph > h) {
        ph = h;
        pw = h * 4 / 3;
    }
    return PictureRect{(w - pw) / 2, (h - ph) / 2, pw, ph};
}

PictureRect first_window_place(const PictureRect& usable) {
    int scale = kLargestFirstScale;
    while (scale > 1 && (kMinimumWidth * scale + kFrameAllowanceWidth > usable.w ||
                         kMinimumHeight * scale + kFrameAllowanceHeight > usable.h)) {
        --scale;
    }
    const int w = kMinimumWidth * scale;
    const int h = kMinimumHeight * scale;
    auto centred = [](int start, int room, int size) { return start + (room > size ? (room - size) / 2 : 0); };
    return PictureRect{centred(usable.x, usable.w, w + kFrameAllowanceWidth),
                       centred(usable.y, usable.h, h + kFrameAllowanceHeight), w, h};
}

// Each picture row is spread across the target's width once; the target
// rows it covers after the first are copies of that one.
void scale_picture(const uint32_t* picture, uint8_t* area, int pitch, const PictureRect& r) {
    std::vector<int> columns(static_cast<size_t>(r.w));
    for (int x = 0; x < r.w; ++x) columns[x] = x * kWidth / r.w;
    const uint32_t* spread = nullptr;
    int spread_row = -1;
    for (int y = 0; y < r.h; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(area + static_cast<std::ptrdiff_t>(r.y + y) * pitch) + r.x;
        const int row = y * kHeight / r.h;
        if (row == spread_row) {
            std::memcpy(out, spread, static_cast<size_t>(r.w) * 4);
            continue;
        }
        const uint32_t* in = picture + row * kWidth;
        for (int x = 0; x < r.w; ++x) out[x] = in[columns[x]];
        spread = out;
        spread_row = row;
    }
}

void set_window_gentle(bool on) { gentle.limiter = on ? std::make_unique<GentleLimiter>(kPixels) : nullptr; }

bool window_open(bool full, std::string* why) {
    if (!display_announced()) {
        *why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    const std::string cannot = "cannot open a window on " + announced_display();
    std::string unloaded;
    if (!sdl_load(&unloaded)) return refuse(why, cannot + " (" + unloaded + ")");
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    choose_video_driver();
    if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) return refuse(why, cannot + " (SDL: " + sdl.GetError() + ")");
    win.video = true;
    const char* driver = sdl.GetCurrentVideoDriver();
    if (shows_nothing(driver)) {
        return refuse(why, cannot + ": SDL's video driver '" + driver + "' shows nothing");
    }
    if (driver && std::strcmp(driver, "x11") == 0) watch_x_connection();
    win.argb = sdl.AllocFormat(SDL_PIXELFORMAT_ARGB8888);
    win.window = create_window(full);
    if (win.window && !open_renderer()) {
        // The software path: a fresh window without OpenGL, whose surface
        // goes to the display directly rather than through a texture.
        sdl.DestroyWindow(win.window);
        sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        win.window = create_window(full);
        if (win.window && !sdl.GetWindowSurface(win.window)) {
            sdl.DestroyWindow(win.window);
            win.window = nullptr;
        }
    }
    if (!win.window || !win.argb) {
        return refuse(why, cannot + " (SDL: " + sdl.GetError() + ")");
    }
    watch_window_itself();
    win.pointer_moved_ns = host_monotonic_ns();
    return true;
}

void window_run(void (*display_lost)()) {
    on_x_connection_lost(display_lost);
    while (!machine_finished()) {
        SDL_Event e;
        if (sdl.WaitEventTimeout(&e, wait_ms())) {
            handle(e);
            while (sdl.PollEvent(&e)) handle(e);
        }
        for (int n = take_escape_signals(); n > 0; --n) machine_press_escape();
        take_picture();
        update_pointer();
        if (win.dirty) draw();
    }
    on_x_connection_lost(nullptr);
}

void front_end_on_viewer_key(void (*handler)(ViewerKey key)) { win.viewer_key = handler; }

void front_end_set_title(const char* title) {
    if (win.window) sdl.SetWindowTitle(win.window, title);
}

void front_end_describe_show(const ShownPosition*, int, uint32_t (*)()) {}
void front_end_on_go_to(void (*)(int)) {}

void window_close() {
    if (!win.video) return;
    if (win.texture) sdl.DestroyTexture(win.texture);
    if (win.renderer) sdl.DestroyRenderer(win.renderer);
    watch_x_window(0);
    if (win.window) sdl.DestroyWindow(win.window);
    if (win.argb) sdl.FreeFormat(win.argb);
    win.argb = nullptr;
    win.texture = nullptr;
    win.renderer = nullptr;
    win.window = nullptr;
    sdl.QuitSubSystem(SDL_INIT_VIDEO);
    win.video = false;
}
