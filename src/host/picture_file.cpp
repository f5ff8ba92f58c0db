/*
 * Turns a 320 x 200 RGB picture into a 1600 x 1200 PNG on disk. write_picture_file enlarges the
 * pixels in memory, picks an unused name in the folder it is given and passes both to the PNG
 * writer. The folder is chosen separately, by asking a command, so the caller carries that result
 * over. Nothing is kept between calls.
 */
#include "host/picture_file.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "png_writer.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kWide = kPictureFileWidth / kWidth;   // 5
constexpr int kHigh = kPictureFileHeight / kHeight;  // 6

// The empty path is refused first: it is what first_line_of gives on failure, and it leads
// pictures_folder to ".".
bool is_folder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The first line a command prints, without its newline; empty when it
// cannot run.
std::string first_line_of(const char* command) {
    std::FILE* pipe = popen(command, "r");
    if (!pipe) return {};
    char line[4096] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    if (!read) return {};
    line[std::strcspn(line, "\n")] = 0;
    return line;
}

// amour-20261218-231502.png in `folder`, or the first of -2, -3, ... that
// names no file yet.
std::string free_name(const std::string& folder) {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string stem = folder + "/amour-" + stamp;
    std::string path = stem + ".png";
    // Counting starts at 2 because the plain name is the first; with the plain name and -2 taken,
    // the result ends in -3.png.
    for (int n = 2; exists(path); ++n) path = stem + "-" + std::to_string(n) + ".png";
    return path;
}

}  // namespace

std::vector<uint8_t> picture_at_four_by_three(const uint8_t* rgb) {
    std::vector<uint8_t> out(static_cast<size_t>(kPictureFileWidth) * kPictureFileHeight * 3);
    for (int y = 0; y < kPictureFileHeight; ++y) {
        // Integer division repeats each source row six times: rows 0 to 5 read row 0, row 1199
        // reads row 199.
        const uint8_t* row = rgb + static_cast<size_t>(y / kHigh) * kWidth * 3;
        uint8_t* to = out.data() + static_cast<size_t>(y) * kPictureFileWidth * 3;
        for (int x = 0; x < kPictureFileWidth; ++x) std::memcpy(to + x * 3, row + (x / kWide) * 3, 3);
    }
    return out;
}

std::string pictures_folder() {
    const std::string named = first_line_of("xdg-user-dir PICTURES 2>/dev/null");
    return is_folder(named) ? named : ".";
}

std::string write_picture_file(const uint8_t* rgb, const std::string& folder, std::string* why) {
    PngImage image;
    image.width = kPictureFileWidth;
    image.height = kPictureFileHeight;
    image.channels = 3;
    image.pixels = picture_at_four_by_three(rgb);
    const std::string path = free_name(folder);
    // free_name ends on a stat that failed, which leaves errno set; without this reset that stale
    // value could be reported as the reason.
    errno = 0;
    if (!write_png(image, path)) {
        *why = errno != 0 ? std::strerror(errno) : "cannot write it";
        return {};
    }
    return path;
}
