// Feeds arbitrary files to the module loader and plays whatever loads for a
// bounded number of ticks through the player and the renderer, at a low
// output rate so that a tick costs little and many rows go by. A load either
// fails with one of the loader's codes and leaves nothing loaded, or
// succeeds; the memory it takes stays within a small multiple of the
// file's size whatever the headers declare.
#include <sanitizer/allocator_interface.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio/music.h"
#include "audio/s3m_module.h"

namespace {

constexpr uint32_t kRate = 4000;
constexpr int kTicks = 192;  // 32 rows at the default speed
// What a load may take beyond twice the file: the padding of a hundred
// patterns and a little of the C library's own.
constexpr size_t kLoadOverhead = 16384;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        module_set_rate(kRate);
        return true;
    }();
    (void)ready;
    if (size == 0 || size > (1u << 20)) return 0;
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (f == nullptr) return 0;
    // The last byte chooses the mode override, so both players run on any header.
    set_module_mode(data[size - 1] % 3);
    const size_t heap_before = __sanitizer_get_current_allocated_bytes();
    const int32_t result = load_module_from(f);
    const size_t heap_after = __sanitizer_get_current_allocated_bytes();
    std::fclose(f);
    if (heap_after > heap_before && heap_after - heap_before > 2 * size + kLoadOverhead) __builtin_trap();

    const MusicState& s = music_state();
    if (result != 0) {
        if (result < 2 || result > 4 || s.module_loaded || s.instrument_count || s.pattern_count) __builtin_trap();
        return 0;
    }
    if (!s.module_loaded || s.sample_bytes > kModuleSampleBudget) __builtin_trap();
    // No sample holds more frames than the file has bytes.
    for (int i = 0; i < s.instrument_count; ++i) {
        if (s.instruments[i].length > size) __builtin_trap();
    }
    std::vector<int16_t> block(256);
    const uint32_t samples = kTicks * s.samples_per_tick;
    for (uint32_t rendered = 0; rendered < samples && s.module_playing; rendered += 256) {
        music_render(block.data(), 256);
    }
    music_unload();
    return 0;
}
