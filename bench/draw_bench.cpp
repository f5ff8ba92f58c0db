// Drawing kernels: letters, discs, polygons, lines and text at the sizes the
// scenes use.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "scenes/toolkit.h"
#include "video/draw.h"
#include "video/font.h"
#include "video/frame_buffer.h"

namespace {

// The frame buffer and the masks of "AMOUR", built once for every benchmark.
struct DrawBench {
    LetterMaskSet letters;
    DrawBench() {
        alloc_frame_buffer();
        letters.word = "AMOUR";
        letters.letter_count = 5;
        build_letter_masks(letters);
    }
};

DrawBench& bench() {
    static DrawBench instance;
    return instance;
}

int64_t count_nonzero() {
    int64_t n = 0;
    for (int i = 0; i < kFrameBytes; ++i) n += frame_buffer[i] != 0;
    return n;
}

// Reports the time per pixel written besides the time per call.
void report_pixels(benchmark::State& state, int64_t pixels_per_call) {
    state.counters["px"] = static_cast<double>(pixels_per_call);
    state.counters["time_per_px"] = benchmark::Counter(
        static_cast<double>(pixels_per_call),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A 60 x 60 letter, filled or outlined, upright or turned.
void BM_DrawLetter60(benchmark::State& state) {
    DrawBench& b = bench();
    const int32_t outline = static_cast<int32_t>(state.range(0));
    const float angle = state.range(1) ? 0.6f : 0.0f;
    clear_frame(0);
    // Letter M is the widest of the word.
    draw_letter(b.letters, 1, 160.0f, 100.0f, 60.0f, 60.0f, angle, 20, 28, outline);
    const int64_t pixels = count_nonzero();
    for (auto _ : state) {
        draw_letter(b.letters, 1, 160.0f, 100.0f, 60.0f, 60.0f, angle, 20, 28, outline);
        benchmark::ClobberMemory();
    }
    report_pixels(state, pixels);
}
BENCHMARK(BM_DrawLetter60)
    ->ArgNames({"outline", "rotated"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1});

// The heaviest step of the plucked strings: every string vibrating, each of
// its letters drawn three times (two dark extremes and the bright copy).
void BM_StringsWorstStep(benchmark::State& state) {
    DrawBench& b = bench();
    int64_t letters_drawn = 0;
    auto step = [&] {
        letters_drawn = 0;
        for (int i = 0; i < 4; ++i) {
            const float size = 13.0f + 4.0f * static_cast<float>(i);
            const float y = 38.0f + 42.0f * static_cast<float>(i);
            const float amp = static_cast<float>(2 * i + 5);
            for (int j = 0;; ++j) {
                const float x = static_cast<float>(j) * size * 0.6f;
                if (x >= size + 320.0f) break;
                const float cx = x + size * 0.3f;
                const float s = std::sin(cx * 3.14159f / 320.0f);
                const int32_t letter = j % 5;
                draw_letter(b.letters, letter, cx, y - amp * s, size, size, 0.0f, 3, 12, 0);
                draw_letter(b.letters, letter, cx, y + amp * s, size, size, 0.0f, 3, 12, 0);
                draw_letter(b.letters, letter, cx, y + 0.5f * amp * s, size, size, 0.0f, 30, 32, 0);
                letters_drawn += 3;
            }
        }
    };
    for (auto _ : state) {
        step();
        benchmark::ClobberMemory();
    }
    state.counters["letters"] = static_cast<double>(letters_drawn);
}
BENCHMARK(BM_StringsWorstStep)->Unit(benchmark::kMicrosecond);

void BM_FillDisc(benchmark::State& state) {
    bench();
    const int32_t r = static_cast<int32_t>(state.range(0));
    clear_frame(0);
    fill_disc(160, 100, r, 7);
    const int64_t pixels = count_nonzero();
    for (auto _ : state) {
        fill_disc(160, 100, r, 7);
        benchmark::ClobberMemory();
    }
    report_pixels(state, pixels);
}
BENCHMARK(BM_FillDisc)->ArgName("r")->Arg(3)->Arg(12)->Arg(40);

// A quadrilateral band across the screen, as the seam scene draws them.
void BM_FillPolygon(benchmark::State& state) {
    bench();
    const ScreenPoint band[] = {{-10, 90}, {330, 84}, {330, 116}, {-10, 110}};
    clear_frame(0);
    fill_polygon(band, 4, 9);
    const int64_t pixels = count_nonzero();
    for (auto _ : state) {
        fill_polygon(band, 4, 9);
        benchmark::ClobberMemory();
    }
    report_pixels(state, pixels);
}
BENCHMARK(BM_FillPolygon);

// Star streaks: short lines in every direction, some leaving the screen.
void BM_DrawLine(benchmark::State& state) {
    bench();
    const int32_t length = static_cast<int32_t>(state.range(0));
    std::vector<ScreenPoint> ends;
    for (int k = 0; k < 64; ++k) {
        const double a = k * 0.7;
        const int32_t x = 20 + (k * 37) % 280, y = 10 + (k * 53) % 180;
        ends.push_back({x, y});
        ends.push_back({x + static_cast<int32_t>(length * std::cos(a)),
                        y + static_cast<int32_t>(length * std::sin(a))});
    }
    for (auto _ : state) {
        for (size_t k = 0; k < ends.size(); k += 2)
            draw_line(ends[k].x, ends[k].y, ends[k + 1].x, ends[k + 1].y, 5);
        benchmark::ClobberMemory();
    }
    state.counters["lines"] = 64;
}
BENCHMARK(BM_DrawLine)->ArgName("length")->Arg(8)->Arg(60);

// One line of the sentence in the tall font.
void BM_DrawText(benchmark::State& state) {
    bench();
    build_font_tall();
    const char* line = "Faire l'amour, c'est aimer avec le corps";
    for (auto _ : state) {
        draw_text(0, 92, line, 40, text_tall);
        benchmark::ClobberMemory();
    }
    free_font(&font_tall);
}
BENCHMARK(BM_DrawText);

}  // namespace
