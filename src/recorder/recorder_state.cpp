// The recorder's record, with the host services it starts out with.
#include "recorder/recorder_state.h"

#include <cstdlib>

#include "audio/audio_engine.h"
#include "pc/pc.h"

// std::realloc through a function of ours: a standard library function's
// address is not to be taken.
void* reallocate_with_realloc(void* block, std::size_t bytes) { return std::realloc(block, bytes); }

RecorderState recorder_state{.open_file = dos_fopen,
                             .reallocate = reallocate_with_realloc,
                             .size_limit = kDefaultSizeLimit,
                             .sound_source = mix_block};

void recorder_fail(RecorderError code) {
    RecorderError expected = recorder_ok;
    recorder_state.error.compare_exchange_strong(expected, code);
}
