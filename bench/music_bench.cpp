// The music renderer: nanoseconds per output sample for sixteen playing
// channels over the fast path, the looped path, the filter and reverse
// playback, and for the show's two modules.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "../tools/audiogen/s3m_writer.cpp"
#include "audio/music.h"
#include "audio/s3m_module.h"

namespace {

std::vector<uint8_t> tone(uint32_t frames, uint32_t period) {
    std::vector<uint8_t> out(frames);
    for (uint32_t i = 0; i < frames; ++i) out[i] = static_cast<uint8_t>(128 + (i % period < period / 2 ? 90 : -90));
    return out;
}

// Sixteen channels in extended mode: six one-shot, four looped, three
// filtered, three reversed; notes restarted every 16 rows.
std::vector<uint8_t> sixteen_channel_module() {
    s3m::Module m;
    m.creator_version = 0x4050;
    m.sample_format = s3m::kUnsignedSamples;
    m.master_volume = 127;
    for (int c = 0; c < 16; ++c) m.channel_settings[c] = static_cast<uint8_t>(c);
    s3m::Instrument one_shot;
    one_shot.data = tone(400000, 97);
    one_shot.length = static_cast<uint32_t>(one_shot.data.size());
    s3m::Instrument looped = one_shot;
    looped.data = tone(20000, 61);
    looped.length = 20000;
    looped.flags = s3m::kLoop;
    looped.loop_start = 1000;
    looped.loop_end = 20000;
    m.instruments = {one_shot, looped};
    m.orders = {0};
    s3m::Score score(m, 1);
    for (int row = 0; row < 64; row += 16) {
        for (int c = 0; c < 16; ++c) {
            const uint8_t instrument = c >= 6 && c < 10 ? 2 : 1;
            score.note(row, c, s3m::note(3 + c % 3, c % 12), instrument, 12);
            if (c >= 10 && c < 13) score.effect(row, c, 'Z', static_cast<uint8_t>(0x30 + 8 * (c - 10)));
            if (c >= 13) score.effect(row, c, 'S', 0x9F);
        }
    }
    for (int c = 10; c < 13; ++c) score.effect(1, c, 'Z', 0x86);
    return s3m::write_module(m);
}

// Renders 256-sample blocks, as the audio engine asks for them, and reports
// the time per output sample and the share of one core that rendering at
// 22050 Hz takes.
void render_blocks(benchmark::State& state) {
    std::vector<int16_t> block(256);
    uint64_t samples = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        music_render(block.data(), 256);
        benchmark::DoNotOptimize(block.data());
        samples += 256;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double ns_per_sample = samples != 0 ? ns / static_cast<double>(samples) : 0.0;
    state.counters["ns_per_sample"] = ns_per_sample;
    state.counters["core_percent_at_22050"] = ns_per_sample * 22050 / 1e7;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
}

void BM_MusicRenderSixteenChannels(benchmark::State& state) {
    module_set_rate(22050);
    const std::vector<uint8_t> bytes = sixteen_channel_module();
    std::FILE* f = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    if (f == nullptr || load_module_from(f) != 0) {
        state.SkipWithError("module did not load");
        return;
    }
    std::fclose(f);
    render_blocks(state);
    music_unload();
}
BENCHMARK(BM_MusicRenderSixteenChannels);

void BM_MusicRenderShowModule(benchmark::State& state, const char* path) {
    module_set_rate(22050);
    if (load_module(path) != 0) {
        state.SkipWithError("the show's module was not found beside the build");
        return;
    }
    render_blocks(state);
    music_unload();
}
BENCHMARK_CAPTURE(BM_MusicRenderShowModule, nappe, "..\\audios\\nappe.s3m");
BENCHMARK_CAPTURE(BM_MusicRenderShowModule, abysse, "..\\audios\\abysse.s3m");

}  // namespace
