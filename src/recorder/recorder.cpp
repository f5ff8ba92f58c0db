// Recording control: start, one step per main-loop pass, pacing, the time
// limit with its closing fade in picture and sound, and the finish.
#include "recorder/recorder.h"

#include <cstdlib>
#include <cstring>

#include "audio/audio_engine.h"
#include "clock/frame_clock.h"
#include "clock/show_end.h"
#include "recorder/recording_settings.h"
#include "pc/pc.h"
#include "recorder/avi_writer.h"
#include "recorder/encoder_pool.h"
#include "recorder/progress.h"
#include "recorder/recorder_state.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

namespace {

EncoderPool encoder_pool;
RecordingProgress progress;

constexpr uint32_t kKeyFrameInterval = 300;
constexpr uint32_t kFullBrightness = 256;
constexpr uint32_t kUnityGain = 65536;
constexpr uint32_t kCardPaceLead = 1102;  // samples queued to the card (50 ms)
constexpr uint32_t kCardPaceTicks = 3;

void* allocate(uint32_t bytes) { return recorder_state.reallocate(nullptr, bytes); }

template <typename T>
void release_block(T*& block) {
    std::free(block);
    block = nullptr;
}

// The common release of a failed start and of the finish.
void release_everything() {
    encoder_pool.finish();
    if (recorder_state.file) {
        std::fclose(recorder_state.file);
        recorder_state.file = nullptr;
    }
    release_block(recorder_state.frame_copy);
    release_block(recorder_state.audio_block);
    release_block(recorder_state.file_buffer);
    release_block(recorder_state.index);
    recorder_state.index_count = 0;
    recorder_state.index_capacity = 0;
}

bool allocate_buffers() {
    recorder_state.frame_copy = static_cast<uint8_t*>(allocate(kFrameBytes));
    if (!recorder_state.frame_copy) return false;
    recorder_state.audio_block = static_cast<int16_t*>(allocate(kAudioBlockBytes));
    if (!recorder_state.audio_block) return false;
    recorder_state.file_buffer = static_cast<uint8_t*>(allocate(kFileBufferBytes));
    if (!recorder_state.file_buffer) return false;
    return encoder_pool.start(recording_jobs(), recorder_state.reallocate, avi_write_frame);
}

bool fade_active() { return recorder_state.limit_frames != 0 && recorder_state.fade_frames != 0; }

// 256 = full brightness; falls to 0 on the last frame of a limited recording.
uint32_t brightness_factor() {
    const RecorderState& state = recorder_state;
    if (!fade_active() || state.frames_handed + state.fade_frames < state.limit_frames) return kFullBrightness;
    return ((state.limit_frames - 1 - state.frames_handed) * kFullBrightness) / state.fade_frames;
}

void fade_audio_block() {
    if (!fade_active()) return;
    int16_t* block = recorder_state.audio_block;
    for (uint32_t i = 0; i < kSamplesPerFrame; ++i) {
        const uint32_t g = fade_gain(recorder_state.samples_handed + i);
        if (g < kUnityGain) {
            const int32_t scaled = (static_cast<int32_t>(block[i]) * static_cast<int32_t>(g >> 1)) >> 15;
            block[i] = static_cast<int16_t>(scaled);
        }
    }
}

bool quit_is_requested() { return poll_shared_word(quit_requested) != 0; }

void recorder_pace() {
    if (recorder_state.flags & kRecordFast) return;
    if (card_output_active()) {
        const uint32_t t0 = tick_count.load();
        while (card_queue_fill() > kCardPaceLead && poll_shared_word(tick_count) - t0 < kCardPaceTicks &&
               !quit_is_requested()) {
        }
        return;
    }
    while (poll_shared_word(tick_count) - recorder_state.start_tick < recorder_state.frames_handed &&
           !quit_is_requested()) {
    }
}

bool recording_continues() {
    return recorder_state.error == recorder_ok &&
           (recorder_state.limit_frames == 0 || recorder_state.frames_handed < recorder_state.limit_frames);
}

// Hands the frame of this step over with its sound. A frame that shows the
// previous step's picture again, under the same palette and brightness, is
// marked as a repeat: its data is known without converting or comparing.
void hand_over_frame() {
    RecorderState& state = recorder_state;
    const Palette& palette = state.frame_captured ? state.captured_palette : state.step_palette;
    const uint32_t factor = brightness_factor();
    const bool repeat = state.frames_handed > 0 && !state.frame_captured && factor == state.last_factor &&
                        palette == state.last_palette;
    state.sound_source(state.audio_block, kSamplesPerFrame);
    fade_audio_block();
    encoder_pool.hand_over({state.frame_copy, &palette, factor, state.frames_handed % kKeyFrameInterval == 0, repeat,
                            state.audio_block});
    state.last_palette = palette;
    state.last_factor = factor;
    state.frames_handed += 1;
    state.samples_handed += kSamplesPerFrame;
}

}  // namespace

void recorder_set_limits(uint32_t limit_frames, uint32_t fade_frames) {
    recorder_state.limit_frames = limit_frames;
    recorder_state.fade_frames = limit_frames != 0 && limit_frames < fade_frames ? limit_frames : fade_frames;
}

RecorderError recorder_start(const char* file_name, uint32_t flags) {
    RecorderState& state = recorder_state;
    if (state.active) return recorder_ok;
    state.error = recorder_ok;
    state.flags = flags;
    state.largest_video_chunk = 0;
    state.largest_chunk = 0;
    state.file_position = 0;
    state.samples_written = 0;
    state.frames_written = 0;
    state.samples_handed = 0;
    state.frames_handed = 0;
    state.index_capacity = 0;
    state.index_count = 0;
    state.frame_captured = false;

    if (!allocate_buffers()) {
        release_everything();
        state.error = recorder_out_of_memory;
        return state.error;
    }
    state.file = state.open_file(file_name, "wb");
    if (!state.file) {
        release_everything();
        state.error = recorder_cannot_create;
        return state.error;
    }
    std::setvbuf(state.file, reinterpret_cast<char*>(state.file_buffer), _IOFBF, kFileBufferBytes);
    std::memcpy(state.frame_copy, frame_buffer, kFrameBytes);
    state.step_palette = current_palette();
    avi_write_header();
    if (state.error != recorder_ok) {
        release_everything();
        return state.error;
    }
    set_present_hook(capture_frame);
    freeze_scene_clock(1);
    state.start_tick = tick_count.load();
    state.active = true;
    progress.begin(state.limit_frames);
    return recorder_ok;
}

void recorder_step() {
    RecorderState& state = recorder_state;
    if (!state.active) return;
    // A failure on an encoder thread shows at the next step.
    if (state.error == recorder_ok) {
        hand_over_frame();
        progress.update(state.frames_written);
        if (recording_continues()) {
            recorder_pace();
            advance_scene_clock();
            state.step_palette = current_palette();
            state.frame_captured = false;
            return;
        }
    }
    recorder_finish();
    quit_requested.store(1);
}

void recorder_finish() {
    RecorderState& state = recorder_state;
    if (!state.active) return;
    state.active = false;
    set_present_hook(nullptr);
    freeze_scene_clock(0);
    encoder_pool.finish();  // every frame handed over is written first
    progress.end();
    if (state.error != recorder_write_error) {
        const RecorderError saved = state.error;
        state.error = recorder_ok;
        const uint32_t movi_end = state.file_position;
        avi_write_index();
        avi_patch_final_sizes(movi_end);
        // A file that cannot be flushed or closed lost data: that is a write
        // failure, whatever stopped the recording.
        const bool flushed = std::fflush(state.file) == 0;
        const bool closed = std::fclose(state.file) == 0;
        state.file = nullptr;
        if (!flushed || !closed) recorder_fail(recorder_write_error);
        if (state.error == recorder_ok) state.error = saved;
    }
    release_everything();
}

RecorderError recorder_error() { return recorder_state.error; }
uint32_t recorded_frames() { return recorder_state.frames_written; }

void capture_frame() {
    std::memcpy(recorder_state.frame_copy, frame_buffer, kFrameBytes);
    recorder_state.captured_palette = current_palette();
    recorder_state.frame_captured = true;
}

uint32_t fade_gain(uint32_t s) {
    if (!fade_active()) return kUnityGain;
    const uint32_t total = recorder_state.limit_frames * kSamplesPerFrame;
    const uint32_t fade = recorder_state.fade_frames * kSamplesPerFrame;
    if (s + fade <= total) return kUnityGain;
    if (total <= s) return 0;
    int k = 0;
    while ((fade >> k) > 0xFFFFu) ++k;
    return (((total - s) >> k) << 16) / (fade >> k);
}

void recorder_set_file_opener(RecorderOpenFile open_file) {
    recorder_state.open_file = open_file ? open_file : dos_fopen;
}
void recorder_set_reallocator(RecorderReallocate reallocate) {
    recorder_state.reallocate = reallocate ? reallocate : reallocate_with_realloc;
}
void recorder_set_size_limit(uint32_t bytes) { recorder_state.size_limit = bytes ? bytes : kDefaultSizeLimit; }
void recorder_set_sound_source(RecorderSoundSource source) {
    recorder_state.sound_source = source ? source : mix_block;
}
