// Recording control: start, one step per main-loop pass, pacing, the time
// limit with its closing fade in picture and sound, and the finish.
#include "recorder/recorder.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "audio/audio_engine.h"
#include "clock/frame_clock.h"
#include "clock/show_end.h"
#include "platform/pc.h"
#include "recorder/avi_writer.h"
#include "recorder/recorder_state.h"
#include "recorder/zmbv.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

namespace {

RecorderState& rs = recorder_state;

constexpr uint32_t kKeyFrameInterval = 300;
constexpr uint32_t kFullBrightness = 256;
constexpr uint32_t kUnityGain = 65536;
constexpr uint32_t kCardPaceLead = 1102;  // samples queued to the card (50 ms)
constexpr uint32_t kCardPaceTicks = 3;
constexpr uint32_t kAudioChunkFlags = 0x10;

void* allocate(uint32_t bytes) { return rs.reallocate(nullptr, bytes); }

template <typename T>
void release_block(T*& block) {
    std::free(block);
    block = nullptr;
}

// The common release of a failed start and of the finish.
void release_everything() {
    if (rs.file) {
        std::fclose(rs.file);
        rs.file = nullptr;
    }
    release_block(rs.frame_copy);
    release_block(rs.rgb_current);
    release_block(rs.rgb_previous);
    release_block(rs.xor_row_a);
    release_block(rs.xor_row_b);
    release_block(rs.audio_block);
    release_block(rs.file_buffer);
    release_block(rs.index);
    rs.index_count = 0;
    rs.index_capacity = 0;
}

bool allocate_buffers() {
    rs.frame_copy = static_cast<uint8_t*>(allocate(kFrameBytes));
    if (!rs.frame_copy) return false;
    rs.rgb_current = static_cast<uint8_t*>(allocate(kRgbFrameBytes));
    if (!rs.rgb_current) return false;
    rs.rgb_previous = static_cast<uint8_t*>(allocate(kRgbFrameBytes));
    if (!rs.rgb_previous) return false;
    rs.xor_row_a = static_cast<uint8_t*>(allocate(kXorRowBytes));
    if (!rs.xor_row_a) return false;
    rs.xor_row_b = static_cast<uint8_t*>(allocate(kXorRowBytes));
    if (!rs.xor_row_b) return false;
    rs.audio_block = static_cast<int16_t*>(allocate(kAudioBlockBytes));
    if (!rs.audio_block) return false;
    rs.file_buffer = static_cast<uint8_t*>(allocate(kFileBufferBytes));
    return rs.file_buffer != nullptr;
}

bool fade_active() { return rs.limit_frames != 0 && rs.fade_frames != 0; }

// 256 = full brightness; falls to 0 on the last frame of a limited recording.
uint32_t brightness_factor() {
    if (!fade_active() || rs.frames_written + rs.fade_frames < rs.limit_frames) return kFullBrightness;
    return ((rs.limit_frames - 1 - rs.frames_written) * kFullBrightness) / rs.fade_frames;
}

void fade_audio_block() {
    if (!fade_active()) return;
    for (uint32_t i = 0; i < kSamplesPerFrame; ++i) {
        const uint32_t g = fade_gain(rs.samples_written + i);
        if (g < kUnityGain) {
            const int32_t scaled = (static_cast<int32_t>(rs.audio_block[i]) * static_cast<int32_t>(g >> 1)) >> 15;
            rs.audio_block[i] = static_cast<int16_t>(scaled);
        }
    }
}

bool quit_is_requested() { return poll_shared_word(quit_requested) != 0; }

void recorder_pace() {
    if (rs.flags & kRecordFast) return;
    if (card_output_active()) {
        const uint32_t t0 = tick_count.load();
        while (card_queue_fill() > kCardPaceLead && poll_shared_word(tick_count) - t0 < kCardPaceTicks &&
               !quit_is_requested()) {
        }
        return;
    }
    while (poll_shared_word(tick_count) - rs.start_tick < rs.frames_written && !quit_is_requested()) {
    }
}

bool recording_continues() {
    return rs.error == recorder_ok && (rs.limit_frames == 0 || rs.frames_written < rs.limit_frames);
}

}  // namespace

void recorder_set_limits(uint32_t limit_frames, uint32_t fade_frames) {
    rs.limit_frames = limit_frames;
    rs.fade_frames = limit_frames != 0 && limit_frames < fade_frames ? limit_frames : fade_frames;
}

RecorderError recorder_start(const char* file_name, uint32_t flags) {
    if (rs.active) return recorder_ok;
    rs.error = recorder_ok;
    rs.flags = flags;
    rs.largest_video_chunk = 0;
    rs.largest_chunk = 0;
    rs.file_position = 0;
    rs.samples_written = 0;
    rs.frames_written = 0;
    rs.index_capacity = 0;
    rs.index_count = 0;
    rs.frame_captured = false;

    if (!allocate_buffers()) {
        release_everything();
        rs.error = recorder_out_of_memory;
        return rs.error;
    }
    rs.file = rs.open_file(file_name, "wb");
    if (!rs.file) {
        release_everything();
        rs.error = recorder_cannot_create;
        return rs.error;
    }
    std::setvbuf(rs.file, reinterpret_cast<char*>(rs.file_buffer), _IOFBF, kFileBufferBytes);
    std::memcpy(rs.frame_copy, frame_buffer, kFrameBytes);
    rs.step_palette = current_palette();
    avi_write_header();
    if (rs.error != recorder_ok) {
        release_everything();
        return rs.error;
    }
    set_present_hook(capture_frame);
    freeze_scene_clock(1);
    rs.start_tick = tick_count.load();
    rs.active = true;
    return recorder_ok;
}

void recorder_step() {
    if (!rs.active) return;
    if (rs.file_position > rs.size_limit) {
        recorder_fail(recorder_size_limit);
    } else {
        palette_to_rgb32(rs.frame_copy, rs.frame_captured ? rs.captured_palette : rs.step_palette,
                         brightness_factor());
        zmbv_encode_frame(rs.frames_written % kKeyFrameInterval == 0);
        std::swap(rs.rgb_current, rs.rgb_previous);
        rs.frames_written += 1;
        rs.sound_source(rs.audio_block, kSamplesPerFrame);
        fade_audio_block();
        avi_write_chunk("01wb", rs.audio_block, kAudioBlockBytes, kAudioChunkFlags);
        rs.samples_written += kSamplesPerFrame;
        if (recording_continues()) {
            recorder_pace();
            advance_scene_clock();
            rs.step_palette = current_palette();
            rs.frame_captured = false;
            return;
        }
    }
    recorder_finish();
    quit_requested.store(1);
}

void recorder_finish() {
    if (!rs.active) return;
    rs.active = false;
    set_present_hook(nullptr);
    freeze_scene_clock(0);
    if (rs.error != recorder_write_error) {
        const RecorderError saved = rs.error;
        rs.error = recorder_ok;
        const uint32_t movi_end = rs.file_position;
        avi_write_index();
        avi_patch_final_sizes(movi_end);
        // A file that cannot be flushed or closed lost data: that is a write
        // failure, whatever stopped the recording.
        const bool flushed = std::fflush(rs.file) == 0;
        const bool closed = std::fclose(rs.file) == 0;
        rs.file = nullptr;
        if (!flushed || !closed) recorder_fail(recorder_write_error);
        if (rs.error == recorder_ok) rs.error = saved;
    }
    release_everything();
}

RecorderError recorder_error() { return rs.error; }
uint32_t recorded_frames() { return rs.frames_written; }

void capture_frame() {
    std::memcpy(rs.frame_copy, frame_buffer, kFrameBytes);
    rs.captured_palette = current_palette();
    rs.frame_captured = true;
}

uint32_t fade_gain(uint32_t s) {
    if (!fade_active()) return kUnityGain;
    const uint32_t total = rs.limit_frames * kSamplesPerFrame;
    const uint32_t fade = rs.fade_frames * kSamplesPerFrame;
    if (s + fade <= total) return kUnityGain;
    if (total <= s) return 0;
    int k = 0;
    while ((fade >> k) > 0xFFFFu) ++k;
    return (((total - s) >> k) << 16) / (fade >> k);
}

void recorder_set_file_opener(RecorderOpenFile open_file) { rs.open_file = open_file ? open_file : dos_fopen; }
void recorder_set_reallocator(RecorderReallocate reallocate) {
    rs.reallocate = reallocate ? reallocate : std::realloc;
}
void recorder_set_size_limit(uint32_t bytes) { rs.size_limit = bytes ? bytes : kDefaultSizeLimit; }
void recorder_set_sound_source(RecorderSoundSource source) { rs.sound_source = source ? source : mix_block; }
