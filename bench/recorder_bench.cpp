// The recorder's per-frame work: palette conversion and ZMBV key and delta
// frames over a picture of the kind the show draws (gradients, shapes, a
// band of fine detail), into the encoder's own output buffer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "recorder/zmbv.h"

namespace {

// A picture like a scene's: a soft gradient sky, a filled disc, a hill, and
// 24 rows of speckled dust; `t` moves the disc and the dust.
std::vector<uint8_t> show_like_picture(int t) {
    std::vector<uint8_t> p(64000);
    uint32_t seed = 12345u + static_cast<uint32_t>(t) * 7u;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint8_t c = static_cast<uint8_t>(16 + y / 4);
            const int dx = x - 100 - t, dy = y - 70;
            if (dx * dx + dy * dy < 900) c = static_cast<uint8_t>(200 + (dx * dx + dy * dy) / 100);
            if (y > 150 + (x / 20) % 8) c = static_cast<uint8_t>(100 + (x + y) / 64);
            if (y >= 30 && y < 54) {
                seed = seed * 1103515245u + 12345u;
                if ((seed >> 16) % 9 == 0) c = static_cast<uint8_t>(240 + (seed >> 28));
            }
            p[y * 320 + x] = c;
        }
    }
    return p;
}

// A full-screen moving field of soft shades with a little grain, like the
// blob and tunnel scenes, where every block changes every frame.
std::vector<uint8_t> moving_field(int t) {
    std::vector<uint8_t> p(64000);
    uint32_t seed = 777u + static_cast<uint32_t>(t);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const float v = std::sin(static_cast<float>(x) * 0.04f + static_cast<float>(t) * 0.1f) *
                            std::cos(static_cast<float>(y) * 0.05f - static_cast<float>(t) * 0.07f);
            seed = seed * 1103515245u + 12345u;
            p[y * 320 + x] = static_cast<uint8_t>(128 + static_cast<int>(v * 60.0f) + ((seed >> 16) % 23 == 0));
        }
    }
    return p;
}

Palette show_like_palette() {
    Palette pal{};
    for (int c = 0; c < 256; ++c) {
        pal[3 * c] = static_cast<uint8_t>((c * 3) % 64);
        pal[3 * c + 1] = static_cast<uint8_t>((c / 2) % 64);
        pal[3 * c + 2] = static_cast<uint8_t>((63 - c / 4) % 64);
    }
    return pal;
}

// One encoder with its work memory and output, as a recording thread has.
struct EncoderBuffers {
    std::vector<uint8_t> current, previous, rows, out;
    ZmbvEncoder encoder;
    EncoderBuffers() : current(kRgbFrameBytes), previous(kRgbFrameBytes), rows(2 * kRgbRowBytes), out(kZmbvMaxFrameBytes),
                       encoder(rows.data()) {}
    uint32_t encode(bool key) {
        const uint32_t size = key ? encoder.encode_key(out.data(), current.data())
                                  : encoder.encode_delta(out.data(), current.data(), previous.data());
        benchmark::DoNotOptimize(out[0]);
        return size;
    }
    void convert(const std::vector<uint8_t>& picture, const Palette& palette, uint32_t factor = 256) {
        palette_to_rgb32(current.data(), picture.data(), palette, factor);
    }
};

void report(benchmark::State& state, int64_t bytes_per_frame) {
    state.SetBytesProcessed(state.iterations() * bytes_per_frame);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PaletteToRgb32(benchmark::State& state) {
    EncoderBuffers buffers;
    const std::vector<uint8_t> picture = show_like_picture(0);
    const Palette palette = show_like_palette();
    for (auto _ : state) {
        buffers.convert(picture, palette, 200);
        benchmark::DoNotOptimize(buffers.current[0]);
    }
    report(state, 256000);
}
BENCHMARK(BM_PaletteToRgb32);

void BM_ZmbvKeyFrame(benchmark::State& state) {
    EncoderBuffers buffers;
    buffers.convert(show_like_picture(0), show_like_palette());
    uint32_t size = 0;
    for (auto _ : state) size = buffers.encode(true);
    report(state, 256000);
    state.counters["chunk bytes"] = size;
}
BENCHMARK(BM_ZmbvKeyFrame);

// A moving disc and changing dust: the usual delta frame of a scene.
void BM_ZmbvDeltaFrame(benchmark::State& state) {
    EncoderBuffers buffers;
    const Palette palette = show_like_palette();
    const std::vector<uint8_t> a = show_like_picture(0), b = show_like_picture(3);
    buffers.convert(a, palette);
    std::swap(buffers.current, buffers.previous);
    buffers.convert(b, palette);
    uint32_t size = 0;
    for (auto _ : state) size = buffers.encode(false);
    report(state, 256000);
    state.counters["chunk bytes"] = size;
}
BENCHMARK(BM_ZmbvDeltaFrame);

void BM_ZmbvFullMotion(benchmark::State& state) {
    const bool key = state.range(0) != 0;
    EncoderBuffers buffers;
    const Palette palette = show_like_palette();
    buffers.convert(moving_field(0), palette);
    std::swap(buffers.current, buffers.previous);
    buffers.convert(moving_field(1), palette);
    uint32_t size = 0;
    for (auto _ : state) size = buffers.encode(key);
    report(state, 256000);
    state.counters["chunk bytes"] = size;
}
BENCHMARK(BM_ZmbvFullMotion)->Arg(1)->Arg(0)->ArgNames({"key"});

void BM_ZmbvDeltaUnchanged(benchmark::State& state) {
    EncoderBuffers buffers;
    buffers.convert(show_like_picture(0), show_like_palette());
    buffers.previous = buffers.current;
    for (auto _ : state) buffers.encode(false);
    report(state, 256000);
}
BENCHMARK(BM_ZmbvDeltaUnchanged);

// The same frame through the shortcut for a repeated frame.
void BM_ZmbvRepeatedFrame(benchmark::State& state) {
    EncoderBuffers buffers;
    for (auto _ : state) {
        benchmark::DoNotOptimize(buffers.encoder.encode_unchanged(buffers.out.data()));
    }
    report(state, 256000);
}
BENCHMARK(BM_ZmbvRepeatedFrame);

// One whole recorded frame's video work, averaged over 300 frames of motion
// (one key frame, 299 delta frames).
void BM_VideoFrameOfARecording(benchmark::State& state) {
    EncoderBuffers buffers;
    const Palette palette = show_like_palette();
    std::vector<std::vector<uint8_t>> pictures;
    for (int t = 0; t < 30; ++t) pictures.push_back(show_like_picture(t));
    uint32_t frame = 0;
    for (auto _ : state) {
        buffers.convert(pictures[frame % 30], palette);
        buffers.encode(frame % 300 == 0);
        std::swap(buffers.current, buffers.previous);
        ++frame;
    }
    report(state, 256000);
}
BENCHMARK(BM_VideoFrameOfARecording);

}  // namespace
