// The page: the browser's front end, and the host side of the paced clock.
//
// The machine runs on the page's only thread. Whenever the paced clock gives
// the thread to the host, the newest picture goes to the canvas, what the
// card played goes to the page's sound, the keys typed meanwhile go to the
// keyboard controller, and the browser runs until the host's clock allows
// the machine to go on. The page's own script (amour.html) does the rest:
// canvas, sound node, full screen, start button, report.
//
// Under node, with no page, this is the headless front end.
#include <emscripten.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/audio_out.h"
#include "host/browser_keys.h"
#include "host/browser_sound.h"
#include "host/front_end.h"
#include "pc/machine.h"
#include "pc/paced_clock.h"

// The page's script answers these through the object it installs as
// Module.amourPage before the program loads.
EM_JS(int, page_present, (), { return typeof Module.amourPage === 'object' ? 1 : 0; });
EM_JS(int, page_open, (), { return Module.amourPage.open() ? 1 : 0; });
EM_JS(double, page_clock_us, (), { return Module.amourPage.clockUs(); });
EM_JS(int, page_sound_on, (), { return Module.amourPage.soundOn() ? 1 : 0; });
EM_JS(void, page_show_picture, (const uint8_t* rgba, int bytes), {
    Module.amourPage.showPicture(HEAPU8.subarray(rgba, rgba + bytes));
});
EM_JS(void, page_play_sound, (const int16_t* samples, int count), {
    Module.amourPage.playSound(HEAP16.subarray(samples >> 1, (samples >> 1) + count));
});
// The next key typed: its name into `name`, and 1 when released, 0 when
// pressed, -1 when no key is waiting.
EM_JS(int, page_next_key, (char* name, int size), {
    const key = Module.amourPage.nextKey();
    if (!key) return -1;
    stringToUTF8(key.code, name, size);
    return key.released ? 1 : 0;
});
EM_JS(void, page_status, (const char* text), { Module.amourPage.status(UTF8ToString(text)); });
EM_JS(void, page_ended, (), { Module.amourPage.ended(); });
EM_JS(void, page_set_icon, (const uint8_t* rgba, int width, int height), {
    Module.amourPage.setIcon(HEAPU8.slice(rgba, rgba + width * height * 4), width, height);
});

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kPixels = kWidth * kHeight;
constexpr size_t kSoundChunk = 4096;
// The sound goes to the page in batches of at least this much (11.6 ms): a
// message per yield would cost the browser more than the sound itself.
constexpr size_t kSoundBatch = 256;
constexpr uint64_t kStatusEveryUs = 500'000;

struct Page {
    bool open = false;
    std::unique_ptr<ScanPicture> picture = std::make_unique<ScanPicture>();
    std::unique_ptr<ScanPicture> shown = std::make_unique<ScanPicture>();
    bool has_shown = false;
    uint64_t serial = 0;
    uint8_t rgb[kPixels * 3] = {};
    uint8_t rgba[kPixels * 4] = {};
    BrowserSoundRing sound;
    int16_t chunk[kSoundChunk] = {};
    std::string (*figures)() = nullptr;
    WindowIcon icon;
    uint64_t status_at_us = 0;
};

Page page;

// A picture like the one on show needs no drawing (black scenes, held
// frames), which spares the browser compositing it again.
void show_newest_picture() {
    if (!machine_take_picture(page.picture.get(), &page.serial)) return;
    if (page.has_shown && std::memcmp(page.picture.get(), page.shown.get(), sizeof(ScanPicture)) == 0) return;
    page.shown.swap(page.picture);
    page.has_shown = true;
    vga_scan_out(page.shown->state, page.shown->video, page.rgb);
    for (int i = 0; i < kPixels; ++i) {
        std::memcpy(page.rgba + 4 * i, page.rgb + 3 * i, 3);
        page.rgba[4 * i + 3] = 0xFF;
    }
    page_show_picture(page.rgba, sizeof page.rgba);
}

void hand_over_sound(size_t least) {
    if (page.sound.size() < least) return;
    for (;;) {
        const size_t n = page.sound.take(page.chunk, kSoundChunk);
        if (n == 0) return;
        page_play_sound(page.chunk, static_cast<int>(n));
    }
}

void take_keys() {
    char name[32];
    for (;;) {
        const int released = page_next_key(name, sizeof name);
        if (released < 0) return;
        browser_send_key(name, released != 0);
    }
}

void update_status(uint64_t now_us) {
    if (!page.figures || now_us < page.status_at_us) return;
    page.status_at_us = now_us + kStatusEveryUs;
    page_status(page.figures().c_str());
}

uint64_t host_now_us() { return static_cast<uint64_t>(page_clock_us()); }

void host_yield(uint64_t us) {
    show_newest_picture();
    hand_over_sound(kSoundBatch);
    take_keys();
    update_status(host_now_us());
    emscripten_sleep(static_cast<unsigned>(us / 1000));
}

constexpr PacedHost kPageHost = {host_now_us, host_yield};

}  // namespace

// ---- the front end -----------------------------------------------------------

void install_escape_signals() {}
int take_escape_signals() { return 0; }

bool display_announced() { return page_present() != 0; }

// The page shows the icon as its own (in the tab).
void set_window_icon(const WindowIcon& icon) { page.icon = icon; }

// The page has no full screen of its own to start in: F11 or a double-click
// asks the browser for it.
bool window_open(bool /*full*/, std::string* why) {
    page.open = page_present() && page_open();
    if (!page.open) {
        if (why) *why = "no page to draw in";
        return false;
    }
    paced_set_host(&kPageHost);
    if (page.icon.rgba && page.icon.width > 0 && page.icon.height > 0) {
        page_set_icon(page.icon.rgba, page.icon.width, page.icon.height);
    }
    return true;
}

// The show ran to its end inside machine_launch, on this thread; the page
// cannot lose its display.
void window_run(void (*/*display_lost*/)()) {}

void window_close() {
    if (!page.open) return;
    show_newest_picture();
    page_ended();
    paced_set_host(nullptr);
    page.open = false;
}

void headless_run() {}

void front_end_show_figures(std::string (*figures)()) { page.figures = figures; }

// ---- the page's sound ---------------------------------------------------------

namespace {

HostSoundStats sound_stats;

}  // namespace

HostAudioOut::HostAudioOut() {
    if (!page.open || !page_sound_on()) return;
    page.sound.clear();
    device_ = 1;
    sound_stats = HostSoundStats{true, 0, 0};
}

HostAudioOut::~HostAudioOut() {
    if (device_ == 0) return;
    hand_over_sound(1);
    sound_stats.dropped = page.sound.dropped();
}

void HostAudioOut::play(const int16_t* samples, size_t count) {
    if (device_ != 0) page.sound.push(samples, count);
}

HostSoundStats host_sound_stats() { return sound_stats; }
