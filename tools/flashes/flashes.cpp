// flashes: reads raw pictures (3 bytes a pixel: red, green, blue) from
// standard input or a file and reports the flashes in each second of them.
//
//   ffmpeg -v error -i show.avi -f rawvideo -pix_fmt rgb24 - | flashes
//
// Options: --size=WxH (320x200), --fps=N (70), --limit=N (3): the exit
// status is 0 when no second holds more than N general and N red flashes,
// 1 when one does, 2 on bad options or a partial picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flash_analysis.h"

namespace {

struct Options {
    int width = 320;
    int height = 200;
    int fps = 70;
    uint32_t limit = 3;
    int cell = flashes::kCell;
    const char* input = nullptr;
};

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::sscanf(a, "--size=%dx%d", &o->width, &o->height) == 2) continue;
        if (std::sscanf(a, "--fps=%d", &o->fps) == 1) continue;
        if (std::sscanf(a, "--limit=%u", &o->limit) == 1) continue;
        if (std::sscanf(a, "--cell=%d", &o->cell) == 1) continue;
        if (a[0] == '-' && a[1] != '\0') return false;
        if (o->input) return false;
        o->input = a;
    }
    return o->width > 0 && o->height > 0 && o->width <= 4096 && o->height <= 4096 && o->fps > 0 && o->fps <= 1000 && o->cell >= 1 && o->cell <= 256;
}

std::string clock_time(uint32_t frame, int fps) {
    const double seconds = static_cast<double>(frame) / fps;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%05.2f", static_cast<int>(seconds) / 60,
                  seconds - 60 * (static_cast<int>(seconds) / 60));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr, "usage: flashes [--size=WxH] [--fps=N] [--limit=N] [FILE]\n");
        return 2;
    }
    FILE* in = o.input ? std::fopen(o.input, "rb") : stdin;
    if (!in) {
        std::fprintf(stderr, "flashes: cannot open %s\n", o.input);
        return 2;
    }
    flashes::FlashAnalyser analyser(o.width, o.height, o.fps, o.cell);
    std::vector<uint8_t> picture(static_cast<size_t>(o.width) * o.height * 3);
    size_t got = 0;
    while ((got = std::fread(picture.data(), 1, picture.size(), in)) == picture.size()) analyser.add_frame(picture.data());
    if (got != 0) {
        std::fprintf(stderr, "flashes: the input ends inside a picture\n");
        return 2;
    }

    using flashes::Kind;
    const uint32_t fps = static_cast<uint32_t>(o.fps);
    std::printf("second  general  red  (flashes; transitions in brackets)\n");
    for (uint32_t first = 0; first < analyser.frames(); first += fps) {
        const uint32_t g = analyser.transitions_in(Kind::general, first, fps);
        const uint32_t r = analyser.transitions_in(Kind::red, first, fps);
        if (g + r == 0) continue;
        std::printf("%s  %u (%u)  %u (%u)\n", clock_time(first, o.fps).c_str(), g / 2, g, r / 2, r);
    }
    uint32_t general_at = 0;
    uint32_t red_at = 0;
    const uint32_t general = analyser.worst_window(Kind::general, &general_at);
    const uint32_t red = analyser.worst_window(Kind::red, &red_at);
    std::printf("frames: %u (%s)\n", analyser.frames(), clock_time(analyser.frames(), o.fps).c_str());
    std::printf("worst general: %u flashes in the second from %s (frame %u)\n", general,
                clock_time(general_at, o.fps).c_str(), general_at);
    std::printf("worst red: %u flashes in the second from %s (frame %u)\n", red, clock_time(red_at, o.fps).c_str(),
                red_at);
    const bool within = general <= o.limit && red <= o.limit;
    std::printf("%s %u flashes a second\n", within ? "within" : "ABOVE", o.limit);
    return within ? 0 : 1;
}
