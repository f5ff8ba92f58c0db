// The recorder's record, with the host services it starts out with.
#include "recorder/recorder_state.h"

#include <cstdlib>

#include "audio/audio_engine.h"
#include "platform/pc.h"

RecorderState recorder_state{.open_file = dos_fopen,
                             .reallocate = std::realloc,
                             .size_limit = kDefaultSizeLimit,
                             .sound_source = mix_block};

void recorder_fail(RecorderError code) {
    RecorderError expected = recorder_ok;
    recorder_state.error.compare_exchange_strong(expected, code);
}
