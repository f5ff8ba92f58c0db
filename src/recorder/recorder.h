// Recording the show to an AVI file: one ZMBV video frame and one block of
// PCM sound per pass of the main loop, paced by the card, by the clock or not
// at all, with an optional time limit and closing fade.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Sticky status of a recording; the first failure is the one kept.
enum RecorderError : int32_t {
    recorder_ok = 0,              // finished normally
    recorder_cannot_create = 1,   // the output file cannot be created
    recorder_out_of_memory = 2,   // buffers at start, or growing the index
    recorder_write_error = 3,     // a write, seek or flush failed
    recorder_size_limit = 4,      // the file reached the size limit and was closed
};

// recorder_start flags.
constexpr uint32_t kRecordFast = 1u;  // no pacing wait

// Frames after which the recording stops (0 = no limit) and the length of the
// closing fade; the fade is cut to the limit when it is longer.
void recorder_set_limits(uint32_t limit_frames, uint32_t fade_frames);
// Opens the file, writes the header, installs the capture hook and freezes
// the scene clock. Returns 0, or the failure (nothing is left active then).
RecorderError recorder_start(const char* file_name, uint32_t flags);
// Encodes and writes the last presented picture and one frame of sound,
// paces, and advances the scene clock; ends the recording when it is over.
void recorder_step();
// Writes the index and the final sizes and closes the file.
void recorder_finish();
RecorderError recorder_error();
uint32_t recorded_frames();

// The post-present hook installed while recording: keeps the picture just
// shown and its palette for the next step.
void capture_frame();

// 16.16 gain of the closing sound fade for sample s of the recording.
uint32_t fade_gain(uint32_t s);

// Where the recorder meets its surroundings. The defaults are dos_fopen,
// std::realloc, a 1,900,000,000-byte limit and the audio engine's mix_block;
// tests replace them to provoke failures or to feed known sound. A
// replacement reallocator must hand out memory that std::free releases.
// Passing null (or 0) restores the default.
using RecorderOpenFile = std::FILE* (*)(const char* name, const char* mode);
using RecorderReallocate = void* (*)(void* block, std::size_t bytes);
using RecorderSoundSource = void (*)(int16_t* block, uint32_t count);
void recorder_set_file_opener(RecorderOpenFile open_file);
void recorder_set_reallocator(RecorderReallocate reallocate);
void recorder_set_size_limit(uint32_t bytes);
void recorder_set_sound_source(RecorderSoundSource source);
