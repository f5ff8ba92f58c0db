// The inside of the audio system, for tests only: the show never includes
// this header.
#pragma once

#include <cstdint>

#include "audio/audio_engine.h"

// The engine's state, owned by the engine.
const AudioEngine& audio_engine_state();

// When set, every public operation of sound.h reports itself on entry, before the
// started check: its name ("play_sound_full", ...), the path for the loaders
// (null otherwise) and its integer arguments in order (ids, flags, volumes,
// pitches, milliseconds, each widened to int64_t). Null (the default) turns
// it off. sound_info passes only its id.
struct SoundCall {
    const char* operation;
    const char* path;
    int64_t args[4];
    int arg_count;
};
using SoundCallObserver = void (*)(const SoundCall& call);
void set_sound_call_observer(SoundCallObserver observer);
