// The deflate encoder alone over the rows of one frame: a picture of the
// kind the show draws, a flat picture, and noise (the worst case).
#include <benchmark/benchmark.h>

#include <vector>

#include "recorder/deflate.h"

namespace {

// The seed is fixed, so a kind yields the same bytes on every call and compressed sizes stay
// comparable; kinds other than 0 and 1 give noise.
std::vector<uint8_t> rgb_frame(int kind) {
    std::vector<uint8_t> f(256000);
    uint32_t seed = 99;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint8_t* px = &f[(y * 320 + x) * 4];
            uint32_t v = 0;
            if (kind == 0) {  // gradient sky, a disc, a band of dust
                // Every four rows add one to each channel; row 199 adds 49, taking the low byte to
                // 0x71, so nothing carries between channels.
                v = 0x102040u + static_cast<uint32_t>(y / 4) * 0x010101u;
                const int dx = x - 100, dy = y - 70;
                if (dx * dx + dy * dy < 900) v = 0xF0C080u;
                seed = seed * 1103515245u + 12345u;
                if (y >= 30 && y < 54 && (seed >> 16) % 9 == 0) v = 0xFFFFFFu - (seed >> 24);
            } else if (kind == 1) {
                v = 0x203040u;
            } else {
                seed = seed * 1103515245u + 12345u;
                // Drops the generator's low bits, which repeat with short periods, and keeps 24
                // for the three channels.
                v = seed >> 8;
            }
            px[0] = static_cast<uint8_t>(v);
            px[1] = static_cast<uint8_t>(v >> 8);
            px[2] = static_cast<uint8_t>(v >> 16);
            px[3] = 0;
        }
    }
    return f;
}

void BM_DeflateFrame(benchmark::State& state) {
    const std::vector<uint8_t> frame = rgb_frame(static_cast<int>(state.range(0)));
    // The encoder receives only a pointer, so the buffer is sized beforehand from the input size.
    std::vector<uint8_t> out(deflate_bound(frame.size()));
    DeflateEncoder encoder;
    size_t bytes = 0;
    for (auto _ : state) {
        encoder.reset(out.data());
        encoder.begin_block();
        // A row is 320 * 4 = 1280 bytes; row 0 has none above it and passes null.
        for (int y = 0; y < 200; ++y)
            encoder.compress(&frame[y * 1280], y ? &frame[(y - 1) * 1280] : nullptr, 1280);
        encoder.end_frame();
        bytes = encoder.size();
        benchmark::DoNotOptimize(out[0]);
    }
    // Throughput counts input bytes, not compressed ones.
    state.SetBytesProcessed(state.iterations() * 256000);
    state.counters["compressed bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DeflateFrame)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"picture"});

}  // namespace
