// The palette conversion of a recorded frame: the recorder's own loop beside
// the other loops that were measured for it, on a picture of the kind the
// show draws. The recorder keeps whichever is fastest on this compiler.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "recorder/zmbv.h"

namespace {

std::vector<uint8_t> picture() {
    std::vector<uint8_t> p(64000);
    uint32_t seed = 3;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            seed = seed * 1103515245u + 12345u;
            p[y * 320 + x] = static_cast<uint8_t>(y / 2 + ((seed >> 16) % 7 == 0 ? seed >> 24 : 0));
        }
    return p;
}

Palette palette() {
    Palette pal{};
    for (int i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>((i * 7) % 64);
    return pal;
}

// The loops measured against the recorder's (eight pixels a turn, scalar):
// two pixels per 64-bit store, as the compiler vectorises it.
void pairs(uint8_t* out, const uint8_t* picture, const Palette& palette, uint32_t factor) {
    uint32_t colours[256];
    palette_colours(colours, palette, factor);
    for (uint32_t p = 0; p < kFrameBytes; p += 2, out += 8) {
        const uint64_t pair = colours[picture[p]] | (static_cast<uint64_t>(colours[picture[p + 1]]) << 32);
        std::memcpy(out, &pair, 8);
    }
}

// One pixel a turn, kept scalar.
__attribute__((optimize("no-tree-vectorize"))) void single(uint8_t* out, const uint8_t* picture,
                                                            const Palette& palette, uint32_t factor) {
    uint32_t colours[256];
    palette_colours(colours, palette, factor);
    for (uint32_t p = 0; p < kFrameBytes; ++p, out += 4) std::memcpy(out, &colours[picture[p]], 4);
}

// Four pixels a turn from one 32-bit load of indices, kept scalar.
__attribute__((optimize("no-tree-vectorize"))) void four(uint8_t* out, const uint8_t* picture,
                                                          const Palette& palette, uint32_t factor) {
    uint32_t colours[256];
    palette_colours(colours, palette, factor);
    for (uint32_t p = 0; p < kFrameBytes; p += 4, out += 16) {
        uint32_t indices;
        std::memcpy(&indices, picture + p, 4);
        const uint32_t c[4] = {colours[indices & 0xFF], colours[(indices >> 8) & 0xFF],
                               colours[(indices >> 16) & 0xFF], colours[indices >> 24]};
        std::memcpy(out, c, 16);
    }
}

using Convert = void (*)(uint8_t*, const uint8_t*, const Palette&, uint32_t);

void run(benchmark::State& state, Convert convert) {
    const std::vector<uint8_t> in = picture();
    const Palette pal = palette();
    std::vector<uint8_t> out(kRgbFrameBytes);
    std::vector<uint8_t> expected(kRgbFrameBytes);
    palette_to_rgb32(expected.data(), in.data(), pal, 200);
    for (auto _ : state) {
        convert(out.data(), in.data(), pal, 200);
        benchmark::DoNotOptimize(out[0]);
        benchmark::ClobberMemory();
    }
    if (out != expected) state.SkipWithError("the loop converts differently");
    state.SetItemsProcessed(state.iterations() * kFrameBytes);
}

void BM_PaletteLoop_Recorder(benchmark::State& state) { run(state, palette_to_rgb32); }
void BM_PaletteLoop_Pairs(benchmark::State& state) { run(state, pairs); }
void BM_PaletteLoop_Single(benchmark::State& state) { run(state, single); }
void BM_PaletteLoop_Four(benchmark::State& state) { run(state, four); }
BENCHMARK(BM_PaletteLoop_Recorder);
BENCHMARK(BM_PaletteLoop_Pairs);
BENCHMARK(BM_PaletteLoop_Single);
BENCHMARK(BM_PaletteLoop_Four);

}  // namespace
