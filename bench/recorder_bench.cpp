// The recorder's per-frame work: palette conversion and ZMBV key and delta
// frames over a picture of the kind the show draws (gradients, shapes, a
// band of fine detail), written to a null file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "recorder/recorder_state.h"
#include "recorder/zmbv.h"

namespace {

RecorderState& rs = recorder_state;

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

// The encoder's buffers and a file that discards what it is given.
struct EncoderBuffers {
    std::vector<uint8_t> current, previous, row_a, row_b;
    char file_buffer[65536];
    EncoderBuffers() : current(256000), previous(256000), row_a(1280), row_b(1280) {
        rs.rgb_current = current.data();
        rs.rgb_previous = previous.data();
        rs.xor_row_a = row_a.data();
        rs.xor_row_b = row_b.data();
        rs.file = std::fopen("/dev/null", "wb");
        std::setvbuf(rs.file, file_buffer, _IOFBF, sizeof file_buffer);
        rs.error = recorder_ok;
        rs.file_position = 0;
        rs.movi_base = 0;
    }
    ~EncoderBuffers() {
        std::fclose(rs.file);
        rs.file = nullptr;
        std::free(rs.index);
        rs.index = nullptr;
        rs.index_count = rs.index_capacity = 0;
    }
    // The index would grow without end over millions of iterations.
    static void forget_index() { rs.index_count = 0; }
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
        palette_to_rgb32(picture.data(), palette, 200);
        benchmark::DoNotOptimize(rs.rgb_current[0]);
    }
    report(state, 256000);
}
BENCHMARK(BM_PaletteToRgb32);

void BM_ZmbvKeyFrame(benchmark::State& state) {
    EncoderBuffers buffers;
    palette_to_rgb32(show_like_picture(0).data(), show_like_palette(), 256);
    uint32_t size = 0;
    for (auto _ : state) {
        const uint32_t before = rs.file_position;
        zmbv_encode_frame(true);
        size = rs.file_position - before;
        EncoderBuffers::forget_index();
    }
    report(state, 256000);
    state.counters["chunk bytes"] = size;
}
BENCHMARK(BM_ZmbvKeyFrame);

// A moving disc and changing dust: the usual delta frame of a scene.
void BM_ZmbvDeltaFrame(benchmark::State& state) {
    EncoderBuffers buffers;
    const Palette palette = show_like_palette();
    const std::vector<uint8_t> a = show_like_picture(0), b = show_like_picture(3);
    palette_to_rgb32(a.data(), palette, 256);
    std::swap(rs.rgb_current, rs.rgb_previous);
    palette_to_rgb32(b.data(), palette, 256);
    uint32_t size = 0;
    for (auto _ : state) {
        const uint32_t before = rs.file_position;
        zmbv_encode_frame(false);
        size = rs.file_position - before;
        EncoderBuffers::forget_index();
    }
    report(state, 256000);
    state.counters["chunk bytes"] = size;
}
BENCHMARK(BM_ZmbvDeltaFrame);

void BM_ZmbvFullMotion(benchmark::State& state) {
    const bool key = state.range(0) != 0;
    EncoderBuffers buffers;
    const Palette palette = show_like_palette();
    palette_to_rgb32(moving_field(0).data(), palette, 256);
    std::swap(rs.rgb_current, rs.rgb_previous);
    palette_to_rgb32(moving_field(1).data(), palette, 256);
    uint32_t size = 0;
    for (auto _ : state) {
        const uint32_t before = rs.file_position;
        zmbv_encode_frame(key);
        size = rs.file_position - before;
        EncoderBuffers::forget_index();
    }
    report(state, 256000);
    state.counters["chunk bytes"] = size;
}
BENCHMARK(BM_ZmbvFullMotion)->Arg(1)->Arg(0)->ArgNames({"key"});

void BM_ZmbvDeltaUnchanged(benchmark::State& state) {
    EncoderBuffers buffers;
    palette_to_rgb32(show_like_picture(0).data(), show_like_palette(), 256);
    std::copy(rs.rgb_current, rs.rgb_current + 256000, rs.rgb_previous);
    for (auto _ : state) {
        zmbv_encode_frame(false);
        EncoderBuffers::forget_index();
    }
    report(state, 256000);
}
BENCHMARK(BM_ZmbvDeltaUnchanged);

// One whole recorded frame's video work, averaged over 300 frames of motion
// (one key frame, 299 delta frames).
void BM_VideoFrameOfARecording(benchmark::State& state) {
    EncoderBuffers buffers;
    const Palette palette = show_like_palette();
    std::vector<std::vector<uint8_t>> pictures;
    for (int t = 0; t < 30; ++t) pictures.push_back(show_like_picture(t));
    uint32_t frame = 0;
    for (auto _ : state) {
        palette_to_rgb32(pictures[frame % 30].data(), palette, 256);
        zmbv_encode_frame(frame % 300 == 0);
        std::swap(rs.rgb_current, rs.rgb_previous);
        EncoderBuffers::forget_index();
        ++frame;
    }
    report(state, 256000);
}
BENCHMARK(BM_VideoFrameOfARecording);

}  // namespace
