/*
 * Counts flashes in a sequence of frames, for general luminance and for saturated red. add_frame
 * averages the picture into cells in linear light, follows the swings of each cell, and sums the
 * pixels of cells that changed lately; when that area grows past a quarter of the picture, a
 * transition is recorded. The queries only read the recorded list. Frames must come in playing
 * order, since swings, areas and the frame number carry over between calls.
 */
#include "flash_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace flashes {
namespace {

constexpr float kLuminanceChange = 0.1f;  // "10 % or more of the maximum"
constexpr float kDarkerBelow = 0.8f;
constexpr float kRedChange = 20.0f;       // "more than 20"
constexpr double kSaturatedRed = 0.8;

double linear(uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

const std::array<double, 256>& linear_table() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = linear(static_cast<uint8_t>(i));
        return t;
    }();
    return table;
}

}  // namespace

double linear_luminance(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

double linear_red_value(double r, double g, double b) {
    const double sum = r + g + b;
    // The first test keeps black from dividing by zero. With 0.5, 0.1 and 0, red holds 0.83 of the
    // sum and the value is 0.4 * 320 = 128.
    if (sum <= 0 || r / sum < kSaturatedRed) return 0;
    return std::max(0.0, (r - g - b) * 320);
}

double relative_luminance(uint8_t r, uint8_t g, uint8_t b) {
    const auto& t = linear_table();
    return linear_luminance(t[r], t[g], t[b]);
}

double red_value(uint8_t r, uint8_t g, uint8_t b) {
    const auto& t = linear_table();
    return linear_red_value(t[r], t[g], t[b]);
}

// Cell counts round up: 1000 pixels in cells of 16 give 63 columns, the last 8 pixels wide. The
// window is a tenth of a second in whole frames, 6 at 60 per second, and at least 1.
FlashAnalyser::FlashAnalyser(int width, int height, int frames_per_second, int cell)
    : width_(width),
      height_(height),
      cell_(cell),
      columns_((width + cell - 1) / cell),
      rows_((height + cell - 1) / cell),
      pixels_(columns_ * rows_),
      sums_(static_cast<size_t>(pixels_) * 3),
      weights_(static_cast<size_t>(pixels_)),
      fps_(frames_per_second),
      window_(static_cast<uint32_t>(std::max(1, frames_per_second / 10))),
      luminance_(static_cast<size_t>(pixels_)),
      red_(static_cast<size_t>(pixels_)) {}

// Follows one pixel's swing to `value`; +1 or -1 when a change completes.
int FlashAnalyser::step_swings(Swing& s, float value, float amount, bool strict, float darker_below) {
    auto enough = [&](float change) { return strict ? change > amount : change >= amount; };
    if (frame_ == 0) {
        s.low = s.high = value;
        return 0;
    }
    // Before the first change both extremes are followed; afterwards only the one the swing is
    // heading for, so the next change is measured from the furthest point reached.
    if (s.direction <= 0) s.low = std::min(s.low, value);
    if (s.direction >= 0) s.high = std::max(s.high, value);
    // The darker end decides: with a limit of 0.8, a rise from 0.85 to 1.0 does not count. A slow
    // rise counts once, when it has added up to the amount, because the new direction then blocks
    // another.
    if (s.direction <= 0 && enough(value - s.low) && s.low < darker_below) {
        s.direction = 1;
        s.high = value;
        s.changed_at = frame_;
        return 1;
    }
    if (s.direction >= 0 && enough(s.high - value) && value < darker_below) {
        s.direction = -1;
        s.low = value;
        s.changed_at = frame_;
        return -1;
    }
    return 0;
}

// The cells' mean linear red, green and blue.
void FlashAnalyser::average_cells(const uint8_t* pixels, int stride) {
    const auto& t = linear_table();
    std::fill(sums_.begin(), sums_.end(), 0.0);
    std::fill(weights_.begin(), weights_.end(), 0u);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const uint8_t* p = pixels + (static_cast<size_t>(y) * width_ + x) * stride;
            const size_t c = static_cast<size_t>(y / cell_) * columns_ + x / cell_;
            sums_[3 * c] += t[p[0]];
            sums_[3 * c + 1] += t[p[1]];
            sums_[3 * c + 2] += t[p[2]];
            ++weights_[c];
        }
    }
    for (size_t c = 0; c < weights_.size(); ++c) {
        // Cells at the right and lower edges may hold fewer pixels, so each is divided by its own
        // count, which is at least 1 because the cell counts were rounded up.
        for (int k = 0; k < 3; ++k) sums_[3 * c + k] /= weights_[c];
    }
}

void FlashAnalyser::add_frame(const uint8_t* pixels, int stride) {
    average_cells(pixels, stride);
    uint32_t area[2][2] = {};  // [kind][+1, -1]: cells changed within the window
    for (int i = 0; i < pixels_; ++i) {
        const double* rgb = &sums_[3 * static_cast<size_t>(i)];
        const float lum = static_cast<float>(linear_luminance(rgb[0], rgb[1], rgb[2]));
        const float red = static_cast<float>(linear_red_value(rgb[0], rgb[1], rgb[2]));
        Swing& l = luminance_[static_cast<size_t>(i)];
        Swing& r = red_[static_cast<size_t>(i)];
        step_swings(l, lum, kLuminanceChange, false, kDarkerBelow);
        step_swings(r, red, kRedChange, true, 1e30f);
        for (const Swing* s : {&l, &r}) {
            // With a window of 6, a change at frame 10 counts on frames 10 to 15, so cells that
            // change a few frames apart still add up.
            if (s->direction == 0 || frame_ - s->changed_at >= window_) continue;
            area[s == &r][s->direction > 0 ? 0 : 1] += weights_[static_cast<size_t>(i)];
        }
    }
    if (frame_ > 0) {
        count_area(Kind::general, area[0][0], area[0][1]);
        count_area(Kind::red, area[1][0], area[1][1]);
    }
    ++frame_;
}

// A transition where the pixels that changed one way come to cover more than
// a quarter of the picture.
void FlashAnalyser::count_area(Kind kind, uint32_t brighter, uint32_t darker) {
    const uint32_t quarter = static_cast<uint32_t>(width_ * height_) / 4;
    const int k = kind == Kind::red;
    const uint32_t now[2] = {brighter, darker};
    for (int d = 0; d < 2; ++d) {
        // Only the crossing counts: while the area stays above a quarter nothing more is recorded,
        // and it must fall back to a quarter or less first.
        if (now[d] > quarter && last_area_[k][d] <= quarter) transitions_.push_back({frame_, kind, d == 0 ? 1 : -1});
        last_area_[k][d] = now[d];
    }
}

uint32_t FlashAnalyser::transitions_in(Kind kind, uint32_t first, uint32_t count) const {
    uint32_t n = 0;
    for (const Transition& t : transitions_) {
        // Subtracting, rather than adding first + count, avoids overflow with a large count.
        if (t.kind == kind && t.frame >= first && t.frame - first < count) ++n;
    }
    return n;
}

uint32_t FlashAnalyser::worst_window(Kind kind, uint32_t* first_frame) const {
    uint32_t worst = 0;
    uint32_t at = 0;
    std::vector<uint32_t> frames;
    for (const Transition& t : transitions_) {
        if (t.kind == kind) frames.push_back(t.frame);
    }
    // The run of one second that starts at each transition holds the most
    // of any run that starts between it and the one before.
    size_t end = 0;
    // Frames are in rising order, so `end` never has to move back. At 25 frames per second,
    // transitions at 0, 5, 10 and 30 give runs of 3, 2, 2 and 1.
    for (size_t begin = 0; begin < frames.size(); ++begin) {
        while (end < frames.size() && frames[end] - frames[begin] < static_cast<uint32_t>(fps_)) ++end;
        // Two transitions make one flash and an odd one is dropped, so a run of 3 gives 1. On a
        // tie the earliest run is kept.
        const uint32_t flashes = static_cast<uint32_t>(end - begin) / 2;
        if (flashes > worst) {
            worst = flashes;
            at = frames[begin];
        }
    }
    if (first_frame) *first_frame = at;
    return worst;
}

}  // namespace flashes
