/*
 * Steps each pixel of a picture toward the colour asked for, limiting its change of luminance and
 * of red. GentleLimiter::limit unpacks a pixel through a table of linear values, shortens the step
 * where needed, and packs the result through a table of half-way points. The colours reached are
 * kept in linear light between calls, so pictures must arrive in display order, each with the
 * pixel count given to the constructor.
 */
#include "gentle/gentle.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct Tables {
    std::array<float, 256> linear;   // sRGB byte -> linear light
    std::array<float, 255> between;  // linear light half way between two bytes
};

const Tables& tables() {
    static const Tables t = [] {
        Tables made{};
        auto decode = [](double s) { return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); };
        for (int i = 0; i < 256; ++i) made.linear[i] = static_cast<float>(decode(i / 255.0));
        for (int i = 0; i < 255; ++i) made.between[i] = static_cast<float>(decode((i + 0.5) / 255.0));
        return made;
    }();
    return t;
}

// Counts the half-way points at or below v, which rounds to the nearest byte and keeps the result
// within 0..255 even for a v slightly outside 0..1.
uint32_t to_byte(float v) {
    const auto& b = tables().between;
    return static_cast<uint32_t>(std::upper_bound(b.begin(), b.end(), v) - b.begin());
}

float luminance(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }
// The red value before its floor at zero; the floor only makes changes smaller.
float red_measure(float r, float g, float b) { return (r - g - b) * 320.0f; }

}  // namespace

GentleLimiter::GentleLimiter(int pixels)
    : pixels_(pixels),
      shown_(static_cast<size_t>(pixels)),
      asked_(static_cast<size_t>(pixels)),
      showing_(static_cast<size_t>(pixels)) {}

bool GentleLimiter::limit(uint32_t* pixels) {
    const auto& lin = tables().linear;
    bool as_asked = true;
    for (int i = 0; i < pixels_; ++i) {
        const uint32_t want = pixels[i];
        const auto at = static_cast<size_t>(i);
        if (started_ && want == asked_[at] && showing_[at] == want) continue;  // at rest
        const Linear to{lin[(want >> 16) & 0xFF], lin[(want >> 8) & 0xFF], lin[want & 0xFF]};
        Linear& now = shown_[at];
        asked_[at] = want;
        if (!started_) {
            now = to;
            showing_[at] = want;
            continue;
        }
        const float dr = to.r - now.r;
        const float dg = to.g - now.g;
        const float db = to.b - now.b;
        float part = 1.0f;
        const float dl = std::fabs(luminance(dr, dg, db));
        // Black to white changes luminance by 1, so part is 0.01 of the way.
        if (dl > kGentleLuminanceStep) part = kGentleLuminanceStep / dl;
        const float red_from = red_measure(now.r, now.g, now.b);
        const float red_to = red_measure(to.r, to.g, to.b);
        const float dred = std::fabs(red_to - red_from);
        if ((red_from > 0 || red_to > 0) && dred > kGentleRedStep) part = std::min(part, kGentleRedStep / dred);
        if (part >= 1.0f) {
            now = to;
            showing_[at] = want;
        } else {
            // The unrounded colour is kept, so steps too small to change a byte still add up over
            // several pictures.
            now = {now.r + dr * part, now.g + dg * part, now.b + db * part};
            showing_[at] = (want & 0xFF000000u) | to_byte(now.r) << 16 | to_byte(now.g) << 8 | to_byte(now.b);
            as_asked = as_asked && showing_[at] == want;
        }
        pixels[i] = showing_[at];
    }
    started_ = true;
    return as_asked;
}
