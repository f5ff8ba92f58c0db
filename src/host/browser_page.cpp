// The page: the browser's front end, and the host side of the paced clock.
//
// The machine runs on the page's only thread. Whenever the paced clock gives
// the thread to the host, the newest picture goes to the canvas, what the
// card played goes to the page's sound, the keys typed meanwhile go to the
// keyboard controller, and the browser runs until the host's clock allows
// the machine to go on. The page's own script (page.js) does the rest:
// drawing, sound node, clock, data files, full screen, start page, report.
//
// Under node, with no page, this is the headless front end.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/audio_out.h"
#include "host/browser_keys.h"
#include "host/browser_sound.h"
#include "host/front_end.h"
#include "pc/machine.h"
#include "pc/paced_clock.h"
#include "pc/pc.h"

// The page's script answers these through the object it installs as
// Module.amourPage before the program loads.
EM_JS(int, page_present, (), { return typeof Module.amourPage === 'object' ? 1 : 0; });
EM_JS(int, page_open, (), { return Module.amourPage.open() ? 1 : 0; });
EM_JS(double, page_clock_us, (), { return Module.amourPage.clockUs(); });
EM_JS(int, page_sound_on, (), { return Module.amourPage.soundOn() ? 1 : 0; });
// The picture as pixel values (320 x 200) and the 256 colours they show (RGB888).
EM_JS(void, page_show_picture, (const uint8_t* pixels, const uint8_t* colours), {
    Module.amourPage.showPicture(HEAPU8.subarray(pixels, pixels + 64000), HEAPU8.subarray(colours, colours + 768));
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
// What the page's script may take of the show, when it asks for it: its
// positions, where it stands, and jumps to a position (-1: none waiting).
EM_JS(void, page_position_described, (int position, int scene, const char* name, int first, int frames), {
    if (Module.amourPage.describePosition) {
        Module.amourPage.describePosition(position, scene, UTF8ToString(name), first, frames);
    }
});
EM_JS(void, page_show_at, (int position, int frame), {
    if (Module.amourPage.showAt) Module.amourPage.showAt(position, frame);
});
EM_JS(int, page_next_go_to, (), { return Module.amourPage.nextGoTo ? Module.amourPage.nextGoTo() : -1; });
EM_JS(void, page_set_title, (const char* title), {
    if (typeof document === 'object') document.title = UTF8ToString(title);
});
// The sound's figures as the page's sound node counts them: 0 gaps, 1
// samples invented, 2 samples dropped.
EM_JS(double, page_sound_figure, (int which), { return Module.amourPage.soundFigures()[which]; });
// Tells the sound node that the show has ended; then, whether its final
// figures have come back.
EM_JS(void, page_sound_end, (), { Module.amourPage.soundEnd(); });
EM_JS(int, page_sound_final, (), { return Module.amourPage.soundFinal() ? 1 : 0; });
// Whether a data file (its name with slashes) is still on its way to the
// page; the page names the file if the show needed it meanwhile.
EM_JS(int, page_file_on_its_way, (const char* name), {
    return Module.amourPage.fileOnItsWay(UTF8ToString(name)) ? 1 : 0;
});
EM_JS(void, page_set_icon, (const uint8_t* rgba, int width, int height), {
    Module.amourPage.setIcon(HEAPU8.slice(rgba, rgba + width * height * 4), width, height);
});

namespace {

constexpr size_t kSoundChunk = 4096;
// The sound goes to the page in batches of at least this much (11.6 ms): a
// message per yield would cost the browser more than the sound itself.
constexpr size_t kSoundBatch = 256;
constexpr uint64_t kStatusEveryUs = 500'000;
// How long the end of the show waits for the sound node's final figures.
constexpr int kFinalFiguresWaitMs = 200;

struct Page {
    bool open = false;
    std::unique_ptr<ScanPicture> picture = std::make_unique<ScanPicture>();
    std::unique_ptr<ScanPicture> shown = std::make_unique<ScanPicture>();
    bool has_shown = false;
    uint64_t serial = 0;
    uint8_t colours[768] = {};
    BrowserSoundRing sound;
    int16_t chunk[kSoundChunk] = {};
    std::string (*figures)() = nullptr;
    void (*viewer_key)(ViewerKey key) = nullptr;
    const ShownPosition* positions = nullptr;
    int position_count = 0;
    uint32_t (*frame_now)() = nullptr;
    int shown_position = -1;
    void (*go_to)(int position) = nullptr;
    WindowIcon icon;
    bool gentle_asked = false;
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
    vga_shown_palette(page.shown->state, page.colours);
    page_show_picture(page.shown->video, page.colours);
}

void hand_over_sound(size_t least) {
    if (page.sound.size() < least) return;
    for (;;) {
        const size_t n = page.sound.take(page.chunk, kSoundChunk);
        if (n == 0) return;
        page_play_sound(page.chunk, static_cast<int>(n));
    }
}

// The viewer's keys go to the host entry on their press, the others to the
// machine.
void take_keys() {
    char name[32];
    for (;;) {
        const int released = page_next_key(name, sizeof name);
        if (released < 0) return;
        int viewer = 0;
        if (page.viewer_key && browser_viewer_key(name, &viewer)) {
            if (!released) page.viewer_key(static_cast<ViewerKey>(viewer));
            continue;
        }
        browser_send_key(name, released != 0);
    }
}

// The position the show stands at, when it changed, and the jumps asked for.
void follow_the_show() {
    if (page.frame_now && page.position_count > 0) {
        const uint32_t frame = page.frame_now();
        int position = 0;
        while (position + 1 < page.position_count && page.positions[position + 1].first_frame <= frame) ++position;
        if (position != page.shown_position) {
            page.shown_position = position;
            page_show_at(position, static_cast<int>(frame));
        }
    }
    for (int to = page_next_go_to(); to >= 0; to = page_next_go_to()) {
        if (page.go_to) page.go_to(to);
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
    follow_the_show();
    update_status(host_now_us());
    emscripten_sleep(static_cast<unsigned>(us / 1000));
}

constexpr PacedHost kPageHost = {host_now_us, host_yield};

bool file_on_its_way(const char* name) { return page_file_on_its_way(name) != 0; }

}  // namespace

// ---- the front end -----------------------------------------------------------

void install_escape_signals() {}
int take_escape_signals() { return 0; }

bool display_announced() { return page_present() != 0; }

// The page shows the icon as its own (in the tab).
void set_window_icon(const WindowIcon& icon) { page.icon = icon; }

// The page draws palette indices itself and has no limiter of flashes yet:
// a page asked for --gentle says so rather than flash unannounced.
void set_window_gentle(bool gentle) { page.gentle_asked = gentle; }

// The page has no full screen of its own to start in: F11 or a double-click
// asks the browser for it.
bool window_open(bool /*full*/, std::string* why) {
    page.open = page_present() && page_open();
    if (!page.open) {
        if (why) *why = "no page to draw in";
        return false;
    }
    if (page.gentle_asked) std::fputs("amour: --gentle: the page does not limit flashes yet\n", stderr);
    paced_set_host(&kPageHost);
    dos_set_arrival_check(file_on_its_way);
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
    dos_set_arrival_check(nullptr);
    page.open = false;
}

void headless_run() {}

void front_end_show_figures(std::string (*figures)()) { page.figures = figures; }

void front_end_on_viewer_key(void (*handler)(ViewerKey)) { page.viewer_key = handler; }
void front_end_set_title(const char* title) { page_set_title(title); }

void front_end_describe_show(const ShownPosition* positions, int count, uint32_t (*frame_now)()) {
    page.positions = positions;
    page.position_count = count;
    page.frame_now = frame_now;
    if (!page.open) return;
    for (int p = 0; p < count; ++p) {
        const ShownPosition& s = positions[p];
        page_position_described(p, s.scene, s.name, static_cast<int>(s.first_frame), static_cast<int>(s.frames));
    }
}

void front_end_on_go_to(void (*handler)(int position)) { page.go_to = handler; }

// ---- the page's sound ---------------------------------------------------------

namespace {

bool sound_opened = false;

}  // namespace

// The page may have no sound yet (the browser takes its time to start it,
// or waits for a gesture): what the card plays goes to the page all the
// same, which plays it from when its sound runs.
HostAudioOut::HostAudioOut() {
    if (!page.open || !page_sound_on()) return;
    page.sound.clear();
    device_ = 1;
    sound_opened = true;
}

HostAudioOut::~HostAudioOut() {
    if (device_ != 0) hand_over_sound(1);
}

void HostAudioOut::set_paused(bool) {}

void HostAudioOut::play(const int16_t* samples, size_t count) {
    if (device_ != 0) page.sound.push(samples, count);
}

// What was heard, as the page's sound node counted it; the samples the ring
// dropped before they reached the page count as dropped too. Once the show
// has ended the node is told so, and its final figures are waited for.
HostSoundStats host_sound_stats() {
    if (!sound_opened) return HostSoundStats{};
    if (machine_finished() && page.open) {
        page_sound_end();
        for (int waited = 0; waited < kFinalFiguresWaitMs && !page_sound_final(); waited += 10) emscripten_sleep(10);
    }
    const auto figure = [](int which) { return static_cast<uint64_t>(page_sound_figure(which)); };
    return HostSoundStats{true, figure(0), figure(1), figure(2) + page.sound.dropped()};
}
