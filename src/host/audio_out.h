// Where the sound card's output goes on the host: a 22050 Hz mono 16-bit WAV
// file, and the host's audio device.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "pc/audio_sink.h"


// What became of a WAV file: the errno of a failed open, or of the first
// write that failed (0: none). `refused` words why an output that opened was
// not taken (another program holds its lock, a FIFO no program reads).
struct WavFileStatus {
    bool made = false;   // a WavFileOut was made for it
    int open_error = 0;
    const char* refused = nullptr;
    int write_error = 0;
};
// Of the latest WavFileOut (kept after it closed).
WavFileStatus wav_file_status();

// Writes everything it is given as a RIFF/WAVE file. The output is opened
// without waiting (a FIFO with no reader is refused at once, not slept on).
// A regular file is locked as a recording is (a second writer is refused)
// and emptied only once the lock is held; the sizes in its header are
// brought up to date every second of sound and when it is closed, so an
// interrupted run still leaves a readable file. Anything else (a FIFO, a
// pipe, a device) gets a streaming WAV: sizes of 0xFFFFFFFF, never patched,
// since it cannot be sought back. After a write fails it writes nothing
// more; the error is kept for wav_file_status().
class WavFileOut final : public AudioOut {
public:
    static constexpr uint32_t kRate = 22050;
    static constexpr uint32_t kStreamingSize = 0xFFFFFFFFu;
    explicit WavFileOut(const std::string& path);
    ~WavFileOut() override;
    bool is_open() const { return file_ != nullptr; }
    // Whether it writes a streaming WAV (the output is not a regular file).
    bool streaming() const { return streaming_; }
    // Whether the output is the file or pipe (not a device such as
    // /dev/null) that descriptor `fd` writes to.
    bool same_output_as(int fd) const;
    void play(const int16_t* samples, size_t count) override;
    void close();
    uint32_t samples_written() const { return samples_; }

private:
    void patch_sizes();
    // Keeps the errno of the first failure; false once anything failed.
    bool check(bool ok);
    std::FILE* file_ = nullptr;
    bool streaming_ = false;
    uint32_t samples_ = 0;
    uint32_t since_patch_ = 0;
    int write_error_ = 0;
};

// The newest `capacity` samples pushed, oldest first: pushing beyond the
// capacity drops the oldest ones, popping beyond what is held gives silence.
class BoundedSampleQueue {
public:
    static constexpr size_t kStorage = 1024;
    explicit BoundedSampleQueue(size_t capacity) : capacity_(capacity < kStorage ? capacity : kStorage) {}
    // Drops the oldest samples beyond a new, smaller capacity.
    void set_capacity(size_t capacity);
    void push(const int16_t* samples, size_t count);
    void pop(int16_t* out, size_t count);
    size_t size() const { return size_; }
    // Samples dropped so far to make room.
    uint64_t dropped() const { return dropped_; }

private:
    size_t capacity_;
    uint64_t dropped_ = 0;
    int16_t ring_[kStorage] = {};
    size_t head_ = 0;  // oldest sample held
    size_t size_ = 0;
};

// A BoundedSampleQueue that plays out only once it holds `prime` samples,
// at the start and again after running dry. The producer (the card) and the
// consumer (the device's callback) run at the same rate but in chunks of
// their own and with some jitter; without a reserve the queue would hover
// near empty and pad a few samples of silence at many callbacks, each one a
// click. Primed, a late producer costs one gap now and then.
class PrimedSampleQueue {
public:
    PrimedSampleQueue(size_t capacity, size_t prime) : queue_(capacity), prime_(prime) {}
    // A new capacity (dropping the oldest samples beyond it) and prime level.
    void set_levels(size_t capacity, size_t prime);
    void push(const int16_t* samples, size_t count) { queue_.push(samples, count); }
    // Fills `count` samples: queued ones while playing, silence while priming
    // and after the queue has run dry.
    void pop(int16_t* out, size_t count);
    size_t size() const { return queue_.size(); }
    bool playing() const { return playing_; }
    // Times the queue ran dry while playing (each a gap in the sound), and
    // samples dropped because it was full.
    uint64_t gaps() const { return gaps_; }
    uint64_t dropped() const { return queue_.dropped(); }
    // Samples of silence filled in since the queue first played.
    uint64_t invented() const { return invented_; }

private:
    BoundedSampleQueue queue_;
    size_t prime_;
    bool playing_ = false;
    bool started_ = false;
    uint64_t gaps_ = 0;
    uint64_t invented_ = 0;
};

// What the host's sound device made of the card's output.
struct HostSoundStats {
    bool open = false;      // a host audio device was playing
    uint64_t gaps = 0;      // the queue ran dry while playing
    uint64_t invented = 0;  // samples of silence played in their place, once sound had come
    uint64_t dropped = 0;   // samples dropped from a full queue
};
// Of the latest host audio device (kept after it closed).
HostSoundStats host_sound_stats();

// Feeds the host's audio device (22050 Hz, mono, signed 16-bit) through a
// small queue shared with the device's callback. The queue holds at most
// kMaxQueued samples (older ones are dropped beyond that; less when the
// device insists on a larger buffer), starts playing once it holds two
// device buffers and a card flush (devices may ask for two buffers back to
// back), and the callback pads with silence when it runs dry, so the card
// never waits for the host and a sample reaches the device within
// kLatencyBudget of being played by the card: the card's flush interval,
// the queue and one device buffer.
class HostAudioOut final : public AudioOut {
public:
    static constexpr uint32_t kRate = 22050;
    static constexpr uint16_t kDeviceBuffer = 128;   // samples per callback (5.8 ms)
    static constexpr size_t kMaxQueued = 882;        // 40 ms
    static constexpr size_t kLatencyBudget = 1323;   // 60 ms
    static constexpr size_t kCardFlush = 128;        // the card hands over at least this often
    // A device may take its first buffer and then nothing for a second while
    // its stream starts; the card's sound of that second would be lost, so
    // the constructor waits (at most kStartWaitMs) until the device has asked
    // this many times.
    static constexpr uint32_t kStartedCallbacks = 4;
    static constexpr int kStartWaitMs = 3000;
    // The queue's capacity for a device buffer of `device_samples`.
    static size_t queue_capacity(size_t device_samples);
    // How full the queue must be before it plays (again).
    static size_t queue_prime(size_t device_samples);
    // Says on standard error, in one line with the reason, when the host
    // has no usable audio device.
    HostAudioOut();
    ~HostAudioOut() override;
    // False when the host has no audio device; play() then drops everything.
    bool is_open() const { return device_ != 0; }
    void play(const int16_t* samples, size_t count) override;
    // The viewer's pause: the device stops asking for sound (nothing runs
    // dry meanwhile) and goes on with what is queued.
    void set_paused(bool paused);
    // Moves up to `count` queued samples to `out`, padding with silence.
    void fill(int16_t* out, size_t count);
    HostSoundStats stats() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable started_;
    uint32_t callbacks_ = 0;
    PrimedSampleQueue queue_{kMaxQueued, kMaxQueued};
    uint32_t device_ = 0;
    bool subsystem_ = false;
};
