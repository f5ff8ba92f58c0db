// The voice mixer with four active voices, in pieces of 256 samples as the
// engine mixes them: the steady path (with and without resampling and gain)
// and the per-sample path that runs while volume and pitch ramps do.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/sound.h"

namespace {

constexpr uint32_t kBlock = 256;

// The audio system without a card, with four looped one-second samples.
struct MixerBench {
    int32_t ids[kVoices];
    MixerBench() {
        unsetenv("BLASTER");
        audio_start_record();
        for (int n = 0; n < kVoices; ++n) {
            SampleSlot* s = sample_slot(n);
            auto* data = static_cast<int16_t*>(std::malloc(22050 * sizeof(int16_t)));
            for (int i = 0; i < 22050; ++i) data[i] = static_cast<int16_t>((i * (n + 3) * 97) % 16000 - 8000);
            s->data = data;
            s->frame_count = 22050;
            s->unity_step = 0x10000;
            s->rate = 22050;
            s->bits = 16;
            ids[n] = n;
        }
    }
    void start(int32_t volume, const int32_t pitch[kVoices]) {
        stop_all_voices();
        for (int n = 0; n < kVoices; ++n) play_sound_full(ids[n], kSoundLoop | kSoundProtected, volume, pitch[n]);
    }
};

MixerBench& bench() {
    static MixerBench instance;
    return instance;
}

void report(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
    // Seconds per output sample (four voices), printed with an SI prefix.
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every voice at its own rate and full volume: no interpolation, no gain.
void BM_MixVoicesFastUnity(benchmark::State& state) {
    const int32_t pitch[kVoices] = {256, 256, 256, 256};
    bench().start(256, pitch);
    std::vector<int16_t> block(kBlock);
    for (auto _ : state) {
        std::memset(block.data(), 0, sizeof(int16_t) * kBlock);
        mix_voices(block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
    report(state);
}
BENCHMARK(BM_MixVoicesFastUnity);

// Resampled and scaled: the interpolation and the gain on every sample.
void BM_MixVoicesFastResampled(benchmark::State& state) {
    const int32_t pitch[kVoices] = {300, 211, 380, 128};
    bench().start(190, pitch);
    std::vector<int16_t> block(kBlock);
    for (auto _ : state) {
        std::memset(block.data(), 0, sizeof(int16_t) * kBlock);
        mix_voices(block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
    report(state);
}
BENCHMARK(BM_MixVoicesFastResampled);

// Volume and pitch ramps running on all four voices.
void BM_MixVoicesRamps(benchmark::State& state) {
    const int32_t pitch[kVoices] = {300, 211, 380, 128};
    bench().start(20, pitch);
    bool up = true;
    auto ramp_all = [&] {
        for (int n = 0; n < kVoices; ++n) {
            ramp_sound_volume(n, up ? 250 : 20, 10000);
            ramp_sound_pitch(n, up ? 2000 : 100, 10000);
        }
        up = !up;
    };
    ramp_all();
    std::vector<int16_t> block(kBlock);
    for (auto _ : state) {
        const Voice& v = *voice_at(0);
        if (v.pitch_ramp_left == 0 || v.volume_ramp_left < static_cast<int32_t>(kBlock)) {
            state.PauseTiming();
            ramp_all();
            state.ResumeTiming();
        }
        std::memset(block.data(), 0, sizeof(int16_t) * kBlock);
        mix_voices(block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
    report(state);
}
BENCHMARK(BM_MixVoicesRamps);

}  // namespace
