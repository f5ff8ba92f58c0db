// Feeds arbitrary files of up to a few KB to the WAV loader: every input must
// either be refused with a status or load into a slot whose frames were all
// written, and the slot must be released again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/sound.h"
#include "audio/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/amour_wav_fuzz_" + std::to_string(getpid()) + ".wav";
    static const bool ready = [] {
        set_mix_rate(22050);
        return true;
    }();
    (void)ready;
    if (size > 8192) return 0;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    const int32_t id = load_wav(path.c_str());
    if (id >= 0) {
        const SampleSlot& s = *sample_slot(id);
        if (!s.data || s.frame_count == 0 || s.unity_step == 0 || (s.bits != 8 && s.bits != 16)) __builtin_trap();
        int32_t sum = 0;
        for (uint32_t i = 0; i < s.frame_count; ++i) sum += s.data[i];  // reads every frame (uninitialised memory shows)
        (void)sum;
        free_sample(id);
    } else if (id != -1 && id != -3 && id != -4 && id != -5) {
        __builtin_trap();
    }
    return 0;
}
