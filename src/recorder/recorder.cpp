// Recording control: start, one step per main-loop pass, pacing, the time
// limit with its closing fade in picture and sound, and the finish.
#include "recorder/recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "audio/audio_engine.h"
#include "clock/frame_clock.h"
#include "clock/show_end.h"
#include "pc/pc.h"
#include "recorder/recording_settings.h"
#include "video/frame_buffer.h"

namespace {

constexpr uint32_t kKeyFrameInterval = 300;
constexpr uint32_t kFullBrightness = 256;
constexpr uint32_t kUnityGain = 65536;
constexpr uint32_t kCardPaceLead = 1102;  // samples queued to the card (50 ms)
constexpr uint32_t kCardPaceTicks = 3;

// std::realloc through a function of ours: a standard library function's
// address is not to be taken.
void* reallocate_with_realloc(void* block, std::size_t bytes) { return std::realloc(block, bytes); }


std::unique_ptr<RecordingFile> open_on_machine(const char* name, const char** why) {
    if (std::FILE* stream = dos_fopen_to_rewrite(name)) {
        if (!is_standard_output(stream)) return host_recording_file(stream);
        std::fclose(stream);
        *why = "the program's own output: a recording needs a file of its own";
        return nullptr;
    }
    const std::string reason = dos_last_failure();
    *why = reason == "not a regular file" || reason == "a directory"
               ? "not a regular file: a recording is patched at its end and needs one"
               : dos_last_failure();
    return nullptr;
}

// The recorder whose capture hook is installed: one at a time.
Recorder* capturing = nullptr;

bool quit_is_requested() { return poll_shared_word(quit_requested) != 0; }

}  // namespace

RecorderServices default_recorder_services() {
    return RecorderServices{.open_file = open_on_machine,
                            .reallocate = reallocate_with_realloc,
                            .sound_source = mix_block};
}

Recorder::Recorder(const RecorderServices& services)
    : services_(services), writer_(error_, services.reallocate, services.size_limit) {}

void Recorder::set_limits(uint32_t limit_frames, uint32_t fade_frames) {
    limit_frames_ = limit_frames;
    fade_frames_ = limit_frames != 0 && limit_frames < fade_frames ? limit_frames : fade_frames;
}

bool Recorder::allocate_buffers() {
    audio_block_ = static_cast<int16_t*>(services_.reallocate(nullptr, kAudioBlockBytes));
    if (!audio_block_ || !writer_.allocate()) return false;
    auto sink = [this](uint8_t* chunk, uint32_t size, bool key, const int16_t* audio) {
        writer_.write_frame(chunk, size, key, audio);
    };
    if (!pool_.start(services_.jobs, services_.reallocate, sink)) return false;
    say_threads();
    return true;
}

// A pool that could not start every thread it was given goes on with fewer.
void Recorder::say_threads() const {
    const uint32_t wanted = std::min(services_.jobs, kMaxEncoderThreads);
    if (wanted <= 1 || pool_.threads() == wanted) return;
    if (pool_.threads() == 0) {
        std::fprintf(stderr, "amour: no encoder thread could start (%s): the show's thread encodes the recording\n",
                     std::strerror(pool_.thread_failure()));
    } else {
        std::fprintf(stderr, "amour: %u of %u encoder threads could start (%s): the recording goes on with them\n",
                     pool_.threads(), wanted, std::strerror(pool_.thread_failure()));
    }
}

// The common release of a failed start and of the finish.
void Recorder::release_buffers() {
    pool_.finish();
    writer_.abandon();
    std::free(audio_block_);
    audio_block_ = nullptr;
}

RecorderError Recorder::start(const char* file_name, uint32_t flags) {
    if (active_) return recorder_ok;
    error_.reset();
    flags_ = flags;
    samples_handed_ = frames_handed_ = 0;
    frame_captured_ = false;
    file_name_ = file_name ? file_name : "";
    if (!allocate_buffers()) {
        release_buffers();
        error_.reset(recorder_out_of_memory);
        say_outcome();
        return error();
    }
    const char* why = "cannot be created";
    std::unique_ptr<RecordingFile> file = services_.open_file(file_name, &why);
    if (!file) {
        release_buffers();
        error_.reset(recorder_cannot_create);
        say_failure(why);
        return error();
    }
    std::memcpy(pool_.capture_buffer(), frame_buffer, kFrameBytes);
    step_palette_ = current_palette();
    writer_.begin(std::move(file));
    if (error_.failed()) {
        release_buffers();
        say_outcome();
        return error();
    }
    capturing = this;
    set_present_hook(capture_hook);
    freeze_scene_clock(1);
    start_tick_ = tick_count.load();
    active_ = true;
    progress_.begin(limit_frames_, services_.progress_line);
    return recorder_ok;
}

void Recorder::capture_hook() {
    if (capturing) capturing->capture();
}

// Keeps the picture just shown and its palette for the next step.
void Recorder::capture() {
    std::memcpy(pool_.capture_buffer(), frame_buffer, kFrameBytes);
    captured_palette_ = current_palette();
    frame_captured_ = true;
}

bool Recorder::fade_active() const { return limit_frames_ != 0 && fade_frames_ != 0; }

// 256 = full brightness; falls to 0 on the last frame of a limited recording.
uint32_t Recorder::brightness_factor() const {
    if (!fade_active() || frames_handed_ + fade_frames_ < limit_frames_) return kFullBrightness;
    return ((limit_frames_ - 1 - frames_handed_) * kFullBrightness) / fade_frames_;
}

void Recorder::fade_audio_block() {
    if (!fade_active()) return;
    for (uint32_t i = 0; i < kSamplesPerFrame; ++i) {
        const uint32_t g = fade_gain(samples_handed_ + i);
        if (g < kUnityGain) {
            const int32_t scaled = (static_cast<int32_t>(audio_block_[i]) * static_cast<int32_t>(g >> 1)) >> 15;
            audio_block_[i] = static_cast<int16_t>(scaled);
        }
    }
}

uint32_t Recorder::fade_gain(uint32_t s) const {
    if (!fade_active()) return kUnityGain;
    const uint32_t total = limit_frames_ * kSamplesPerFrame;
    const uint32_t fade = fade_frames_ * kSamplesPerFrame;
    if (s + fade <= total) return kUnityGain;
    if (total <= s) return 0;
    int k = 0;
    while ((fade >> k) > 0xFFFFu) ++k;
    return (((total - s) >> k) << 16) / (fade >> k);
}

void Recorder::pace() const {
    if (flags_ & kRecordFast) return;
    if (card_output_active()) {
        const uint32_t t0 = tick_count.load();
        while (card_queue_fill() > kCardPaceLead && poll_shared_word(tick_count) - t0 < kCardPaceTicks &&
               !quit_is_requested()) {
        }
        return;
    }
    while (poll_shared_word(tick_count) - start_tick_ < frames_handed_ && !quit_is_requested()) {
    }
}

bool Recorder::continues() const {
    return !error_.failed() && (limit_frames_ == 0 || frames_handed_ < limit_frames_);
}

// Hands the frame of this step over with its sound. A frame that shows the
// previous step's picture again, under the same palette and brightness, is
// marked as a repeat: its data is known without converting or comparing.
void Recorder::hand_over_frame() {
    const Palette& palette = frame_captured_ ? captured_palette_ : step_palette_;
    const uint32_t factor = brightness_factor();
    const bool repeat = frames_handed_ > 0 && !frame_captured_ && factor == last_factor_ && palette == last_palette_;
    services_.sound_source(audio_block_, kSamplesPerFrame);
    fade_audio_block();
    pool_.hand_over({&palette, factor, frames_handed_ % kKeyFrameInterval == 0, repeat, frame_captured_,
                     audio_block_});
    last_palette_ = palette;
    last_factor_ = factor;
    frames_handed_ += 1;
    samples_handed_ += kSamplesPerFrame;
}

void Recorder::step() {
    if (!active_) return;
    // A failure on an encoder thread shows at the next step.
    if (!error_.failed()) {
        hand_over_frame();
        progress_.update(writer_.frames_written());
        if (continues()) {
            pace();
            advance_scene_clock();
            step_palette_ = current_palette();
            frame_captured_ = false;
            return;
        }
    }
    finish();
    quit_requested.store(1);
}

void Recorder::finish() {
    if (!active_) return;
    active_ = false;
    set_present_hook(nullptr);
    capturing = nullptr;
    freeze_scene_clock(0);
    pool_.finish();  // every frame handed over is written first
    progress_.end();
    writer_.end();
    release_buffers();
    say_outcome();
}

void Recorder::say_failure(const char* reason) const {
    std::fprintf(stderr, "amour: %s: %s\n", file_name_.c_str(), reason);
}

// What ended a recording other than its end, with the system's reason.
void Recorder::say_outcome() const {
    switch (error()) {
    case recorder_ok:
    case recorder_cannot_create:
        return;
    case recorder_out_of_memory:
        return say_failure(std::strerror(ENOMEM));
    case recorder_write_error:
        return say_failure(std::strerror(writer_.failure_errno()));
    case recorder_size_limit: {
        char line[96];
        std::snprintf(line, sizeof line, "the recording reached its size limit of %lu bytes and was closed",
                      static_cast<unsigned long>(services_.size_limit));
        return say_failure(line);
    }
    }
}

// ---- the show's recorder ----------------------------------------------------

namespace {

// Made anew at each start, with the host's choices as they stand then, and
// kept until the next so that its outcome can be read; never destroyed, so
// that nothing of it runs after the show at exit.
Recorder* show_recorder = nullptr;
uint32_t show_limit_frames = 0;
uint32_t show_fade_frames = 0;

}  // namespace

void recorder_set_limits(uint32_t limit_frames, uint32_t fade_frames) {
    show_limit_frames = limit_frames;
    show_fade_frames = fade_frames;
}

RecorderError recorder_start(const char* file_name, uint32_t flags) {
    if (show_recorder && show_recorder->active()) return recorder_ok;
    RecorderServices services = default_recorder_services();
    services.jobs = recorded_picture_filter() ? 1 : recording_jobs();
    services.progress_line = progress_line_wanted();
    delete show_recorder;
    show_recorder = new Recorder(services);
    show_recorder->set_limits(show_limit_frames, show_fade_frames);
    return show_recorder->start(file_name, flags);
}

void recorder_step() {
    if (show_recorder) show_recorder->step();
}
void recorder_finish() {
    if (show_recorder) show_recorder->finish();
}
RecorderError recorder_error() { return show_recorder ? show_recorder->error() : recorder_ok; }
uint32_t recorded_frames() { return show_recorder ? show_recorder->frames() : 0; }
