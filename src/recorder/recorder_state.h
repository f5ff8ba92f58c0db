// The recorder's one process-wide record, shared by the control, the AVI
// writer and the video encoder.
#pragma once

#include <cstdint>
#include <cstdio>

#include "recorder/recorder.h"
#include "video/palette.h"

constexpr uint32_t kFileBufferBytes = 65536;
constexpr uint32_t kRgbRowBytes = 320 * 4;
constexpr uint32_t kRgbFrameBytes = kRgbRowBytes * 200;
constexpr uint32_t kXorRowBytes = kRgbRowBytes;
constexpr uint32_t kSamplesPerFrame = 315;  // 22050 / 70
constexpr uint32_t kAudioBlockBytes = kSamplesPerFrame * 2;
constexpr uint32_t kDefaultSizeLimit = 1'900'000'000u;
constexpr uint32_t kIndexGrowth = 4096;

// One idx1 entry, 16 bytes, written verbatim (the show runs little-endian).
struct AviIndexEntry {
    char id[4];
    uint32_t flags;
    uint32_t offset;  // chunk position minus movi_base
    uint32_t size;    // chunk data size, without header and pad byte
};
static_assert(sizeof(AviIndexEntry) == 16);

struct RecorderState {
    bool active;
    RecorderError error;
    uint32_t flags;
    std::FILE* file;
    uint8_t* file_buffer;
    uint32_t file_position;  // bytes written so far = end of the file
    uint8_t* frame_copy;
    Palette captured_palette;
    Palette step_palette;
    bool frame_captured;
    uint8_t* rgb_current;
    uint8_t* rgb_previous;
    uint8_t* xor_row_a;
    uint8_t* xor_row_b;
    int16_t* audio_block;
    uint32_t limit_frames;
    uint32_t fade_frames;
    AviIndexEntry* index;
    uint32_t index_count;
    uint32_t index_capacity;
    uint32_t frames_written;
    uint32_t samples_written;
    uint32_t largest_chunk;
    uint32_t largest_video_chunk;
    uint32_t start_tick;
    // File positions of the header fields patched at the end.
    uint32_t riff_size_position;
    uint32_t max_bytes_per_sec_position;
    uint32_t total_frames_position;
    uint32_t avih_buffer_size_position;
    uint32_t video_length_position;
    uint32_t video_buffer_size_position;
    uint32_t audio_length_position;
    uint32_t audio_buffer_size_position;
    uint32_t movi_size_position;
    uint32_t movi_base;  // position of the list type "movi"
    // Host services (see recorder_set_file_opener and friends).
    RecorderOpenFile open_file;
    RecorderReallocate reallocate;
    uint32_t size_limit;
    RecorderSoundSource sound_source;
};

extern RecorderState recorder_state;
