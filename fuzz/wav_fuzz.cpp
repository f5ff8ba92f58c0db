// Feeds arbitrary files to the WAV loader: every input must either be
// refused with a status or load into a slot of valid frames that holds no
// more than the file's bytes, and the slot must be released again.
#include <cstdint>
#include <cstdio>

#include "audio/sound.h"
#include "audio/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        set_mix_rate(22050);
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    const int32_t id = load_wav_from(f);
    std::fclose(f);
    if (id >= 0) {
        const SampleSlot& s = *sample_slot(id);
        if (!s.data || s.frame_count == 0 || s.frame_count > size || s.unity_step == 0 || (s.bits != 8 && s.bits != 16)) {
            __builtin_trap();
        }
        int32_t sum = 0;
        for (uint32_t i = 0; i < s.frame_count; ++i) sum += s.data[i];  // every frame is in bounds
        (void)sum;
        free_sample(id);
    } else if (id != -3 && id != -4) {
        __builtin_trap();
    }
    return 0;
}
