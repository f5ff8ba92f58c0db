// Where the sound card's output goes on the host: a 22050 Hz mono 16-bit WAV
// file, and the host's audio device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

class AudioOut {
public:
    virtual ~AudioOut() = default;
    // Samples the card has just played, in order.
    virtual void play(const int16_t* samples, size_t count) = 0;
};

// Writes everything it is given as a RIFF/WAVE file. The sizes in the header
// are brought up to date every second of sound and when the file is closed,
// so an interrupted run still leaves a readable file.
class WavFileOut final : public AudioOut {
public:
    static constexpr uint32_t kRate = 22050;
    explicit WavFileOut(const std::string& path);
    ~WavFileOut() override;
    bool is_open() const { return file_ != nullptr; }
    void play(const int16_t* samples, size_t count) override;
    void close();
    uint32_t samples_written() const { return samples_; }

private:
    void patch_sizes();
    std::FILE* file_ = nullptr;
    uint32_t samples_ = 0;
    uint32_t since_patch_ = 0;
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

private:
    size_t capacity_;
    int16_t ring_[kStorage] = {};
    size_t head_ = 0;  // oldest sample held
    size_t size_ = 0;
};

// Feeds the host's audio device (22050 Hz, mono, signed 16-bit) through a
// small queue shared with the device's callback. The queue holds at most
// kMaxQueued samples (older ones are dropped beyond that; less when the
// device insists on a larger buffer) and the callback pads with silence when
// it runs dry, so the card never waits for the host and a sample reaches the
// device within kLatencyBudget of being played by the card: the card's
// flush interval, the queue and one device buffer.
class HostAudioOut final : public AudioOut {
public:
    static constexpr uint32_t kRate = 22050;
    static constexpr uint16_t kDeviceBuffer = 256;   // samples per callback (11.6 ms)
    static constexpr size_t kMaxQueued = 441;        // 20 ms
    static constexpr size_t kLatencyBudget = 1323;   // 60 ms
    static constexpr size_t kCardFlush = 128;        // the card hands over at least this often
    // The queue's capacity for a device buffer of `device_samples`.
    static size_t queue_capacity(size_t device_samples);
    HostAudioOut();
    ~HostAudioOut() override;
    // False when the host has no audio device; play() then drops everything.
    bool is_open() const { return device_ != 0; }
    void play(const int16_t* samples, size_t count) override;
    // Moves up to `count` queued samples to `out`, padding with silence.
    void fill(int16_t* out, size_t count);

private:
    std::mutex mutex_;
    BoundedSampleQueue queue_{kMaxQueued};
    uint32_t device_ = 0;
    bool subsystem_ = false;
};
