// Recording the show to an AVI file: one ZMBV video frame and one block of
// PCM sound per pass of the main loop, paced by the card, by the clock or not
// at all, with an optional time limit and closing fade.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "recorder/avi_writer.h"
#include "recorder/encoder_pool.h"
#include "recorder/progress.h"
#include "recorder/recorder_error.h"
#include "video/palette.h"

// Recorder::start flags.
constexpr uint32_t kRecordFast = 1u;  // no pacing wait

// Opens the output for writing over it from its start, without emptying it;
// null with the reason in *why when it cannot.
using RecorderOpenFile = std::unique_ptr<RecordingFile> (*)(const char* name, const char** why);
using RecorderSoundSource = void (*)(int16_t* block, uint32_t count);

// Where a recorder meets its surroundings; tests replace them to provoke
// failures or to feed known sound. A reallocator must hand out memory that
// std::free releases.
struct RecorderServices {
    RecorderOpenFile open_file;
    RecorderReallocate reallocate;
    RecorderSoundSource sound_source;
    uint32_t size_limit = kDefaultSizeLimit;
    uint32_t jobs = 1;            // encoder threads; 1 = the show's thread encodes
    bool progress_line = false;   // standard error is a terminal
};
// The machine's opener of a file to write over (which refuses anything but
// a regular file), std::realloc, the audio engine's mix_block, the
// default size limit, one job and no progress line.
RecorderServices default_recorder_services();

class Recorder {
public:
    explicit Recorder(const RecorderServices& services);
    ~Recorder() { finish(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Frames after which the recording stops (0 = no limit) and the length
    // of the closing fade; the fade is cut to the limit when it is longer.
    void set_limits(uint32_t limit_frames, uint32_t fade_frames);
    // Opens the file, writes the header, installs the capture hook and
    // freezes the scene clock. Returns 0, or the failure (nothing is left
    // active then).
    RecorderError start(const char* file_name, uint32_t flags);
    // Encodes and writes the last presented picture and one frame of sound,
    // paces, and advances the scene clock; ends the recording when it is over.
    void step();
    // Writes the index and the final sizes and closes the file. A failure,
    // here or at the start, is said on standard error with the file's name
    // and its reason.
    void finish();
    bool active() const { return active_; }
    RecorderError error() const { return error_.get(); }
    uint32_t frames() const { return writer_.frames_written(); }
    // 16.16 gain of the closing sound fade for sample s of the recording.
    uint32_t fade_gain(uint32_t s) const;

private:
    static void capture_hook();
    void say_failure(const char* reason) const;
    void say_outcome() const;
    void say_threads() const;
    void capture();
    bool allocate_buffers();
    void release_buffers();
    bool fade_active() const;
    uint32_t brightness_factor() const;
    void fade_audio_block();
    void pace() const;
    bool continues() const;
    void hand_over_frame();

    RecorderServices services_;
    StickyError error_;
    AviWriter writer_;
    EncoderPool pool_;
    RecordingProgress progress_;
    bool active_ = false;
    std::string file_name_;
    uint32_t flags_ = 0;
    uint32_t limit_frames_ = 0;
    uint32_t fade_frames_ = 0;
    uint32_t start_tick_ = 0;
    // The show's side: the palettes of the next frame and what the frame
    // handed over last showed.
    Palette captured_palette_{};
    Palette step_palette_{};
    bool frame_captured_ = false;
    Palette last_palette_{};
    uint32_t last_factor_ = 0;
    int16_t* audio_block_ = nullptr;
    uint32_t frames_handed_ = 0;
    uint32_t samples_handed_ = 0;
};

// The show's own recorder, which the entry drives, with the default
// services and the encoder threads and progress line the host chose.
void recorder_set_limits(uint32_t limit_frames, uint32_t fade_frames);
RecorderError recorder_start(const char* file_name, uint32_t flags);
void recorder_step();
void recorder_finish();
RecorderError recorder_error();
uint32_t recorded_frames();
