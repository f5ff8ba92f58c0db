// Counts flashes in a sequence of pictures, as the guideline for
// photosensitive viewers defines them: a general flash is a pair of opposing
// changes of relative luminance of 0.1 or more where the darker picture is
// below 0.8; a red flash a pair of opposing changes of more than 20 in the
// red value (R - G - B) * 320 of a saturated red (R / (R + G + B) >= 0.8),
// with R, G, B linear. Either counts only where more than a quarter of the
// screen changes together (the practical form of "a quarter of any 10
// degree field": the whole picture is seen at once).
//
// Each part of the picture (a cell) follows its own swing: it has brightened once its value rose
// by the amount from its lowest since it last darkened, and so on; a pixel
// that reverses by less is still on the same swing, so a fade is counted
// however many frames it takes. A transition of the picture is counted on
// the frame where the pixels that completed a change in one direction within
// the last tenth of a second come to cover more than a quarter of it.
// Flashes in a second are half the transitions in it, rounded down.
#pragma once

#include <cstdint>
#include <vector>

namespace flashes {

enum class Kind { general, red };

struct Transition {
    uint32_t frame;
    Kind kind;
    int direction;  // +1 brighter (redder), -1 darker
};

// A square of 40 x 40 pixels (a sixteenth of the quarter-screen field) is
// the smallest part followed: a texture finer than it that trembles in place
// changes its pixels, not the light of the part.
constexpr int kCell = 40;

class FlashAnalyser {
public:
    // `cell`: the side of the squares whose mean colour is followed (1 for
    // single pixels).
    FlashAnalyser(int width, int height, int frames_per_second, int cell = kCell);

    // One picture of width x height pixels, 3 bytes each (red, green, blue),
    // or 4 bytes each with `stride` 4 (the fourth byte is ignored).
    void add_frame(const uint8_t* pixels, int stride = 3);

    uint32_t frames() const { return frame_; }
    int frames_per_second() const { return fps_; }
    const std::vector<Transition>& transitions() const { return transitions_; }

    // Transitions of `kind` on frames [first, first + count).
    uint32_t transitions_in(Kind kind, uint32_t first, uint32_t count) const;
    // The most flashes of `kind` in any run of one second's frames, and the
    // first frame of that run.
    uint32_t worst_window(Kind kind, uint32_t* first_frame) const;

private:
    struct Swing {
        float low = 0;
        float high = 0;
        int8_t direction = 0;  // 0 until the first change completes
        uint32_t changed_at = 0;
    };
    void average_cells(const uint8_t* pixels, int stride);
    int step_swings(Swing& swing, float value, float amount, bool strict, float darker_below);
    void count_area(Kind kind, uint32_t brighter, uint32_t darker);

    int width_;
    int height_;
    int cell_;
    int columns_;
    int rows_;
    int pixels_;  // cells
    std::vector<double> sums_;       // per cell: linear red, green, blue
    std::vector<uint32_t> weights_;  // per cell: its pixels
    int fps_;
    uint32_t window_;  // frames within which changes count as concurrent
    uint32_t frame_ = 0;
    std::vector<Swing> luminance_;
    std::vector<Swing> red_;
    uint32_t last_area_[2][2] = {};  // [kind][direction +1, -1]
    std::vector<Transition> transitions_;
};

// Relative luminance and red value of an sRGB colour of 8-bit components.
double relative_luminance(uint8_t r, uint8_t g, uint8_t b);
double linear_luminance(double r, double g, double b);
double linear_red_value(double r, double g, double b);
double red_value(uint8_t r, uint8_t g, uint8_t b);

}  // namespace flashes
