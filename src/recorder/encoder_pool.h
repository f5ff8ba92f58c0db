// Encoding the recorded frames: on the show's own thread, or on a pool of
// threads that take the frames handed over through a bounded window and
// pass the encoded chunks on strictly in frame order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "recorder/zmbv.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

constexpr uint32_t kSamplesPerFrame = 315;  // 22050 / 70
// Bytes before a frame's data in its chunk buffer: the chunk's id and size.
constexpr uint32_t kChunkHeaderBytes = 8;
// A chunk buffer: header, the frame's data, and the pad byte.
constexpr size_t kChunkBufferBytes = kChunkHeaderBytes + kZmbvMaxFrameBytes + 1;

// One recorded frame as the show's thread hands it over. The picture and the
// palette are copied before hand_over returns.
struct FrameToEncode {
    const uint8_t* picture;  // 64,000 palette indices
    const Palette* palette;
    uint32_t factor;  // brightness, 256 = full
    bool key;
    bool repeat;  // the same picture, palette and factor as the frame before
    const int16_t* audio;  // kSamplesPerFrame samples that follow the frame
};

// Receives the frames in order, one call at a time: the chunk buffer with
// the video data of `video_size` bytes after the header room, and the frame's
// sound.
using EncodedFrameSink = void (*)(uint8_t* chunk, uint32_t video_size, bool key, const int16_t* audio);
using EncoderAllocate = void* (*)(void* block, std::size_t bytes);

class EncoderPool {
public:
    EncoderPool() = default;
    EncoderPool(const EncoderPool&) = delete;
    EncoderPool& operator=(const EncoderPool&) = delete;
    ~EncoderPool() { finish(); }

    // jobs = 1: every frame is encoded and passed on within hand_over.
    // Returns false when a buffer or a thread cannot be had; nothing is left
    // running or allocated then.
    bool start(uint32_t jobs, EncoderAllocate allocate, EncodedFrameSink sink);
    // Waits while the window is full.
    void hand_over(const FrameToEncode& frame);
    // Waits until every frame handed over has been passed on, then stops the
    // threads and releases the memory.
    void finish();

private:
    struct Picture {
        uint8_t* pixels;
        Palette palette;
        uint32_t factor;
        uint32_t introduced_by;  // the frame that first shows it
    };
    struct Slot {
        uint32_t picture;   // index into the picture ring
        uint32_t previous;  // the picture of the frame before
        bool key, repeat;
        bool encoded;
        uint8_t* chunk;
        uint32_t size;
        int16_t audio[kSamplesPerFrame];
    };
    struct Worker {
        uint8_t* rgb;       // own picture, then the previous one
        uint8_t* xor_rows;
    };

    bool allocate_all(uint32_t workers);
    bool start_threads(uint32_t workers);
    void release();
    void encode_inline(const FrameToEncode& frame);
    uint32_t encode_slot(Worker& worker, Slot& slot);
    void work(Worker& worker);
    void pass_on_in_order(std::unique_lock<std::mutex>& lock);
    void wait_until_passed(uint32_t frames);
    template <typename T>
    T* allocate_array(std::size_t count);

    EncoderAllocate allocate_ = nullptr;
    EncodedFrameSink sink_ = nullptr;
    bool started_ = false;
    // The show's thread alone (jobs = 1): the previous picture stays converted.
    uint8_t* rgb_current_ = nullptr;
    uint8_t* rgb_previous_ = nullptr;
    uint8_t* xor_rows_ = nullptr;
    uint8_t* chunk_ = nullptr;
    // The pool.
    std::vector<std::thread> threads_;
    Worker* workers_ = nullptr;
    uint32_t worker_count_ = 0;
    Slot* slots_ = nullptr;
    uint32_t window_ = 0;
    Picture* pictures_ = nullptr;
    uint32_t picture_count_ = 0;
    // The show's thread takes no lock unless the window is full: it fills a
    // free slot, publishes it through handed_ and wakes a thread through
    // wake_. The mutex is the encoder threads' among themselves.
    std::atomic<uint32_t> handed_{0};     // frames handed over
    std::atomic<uint32_t> wake_{0};       // changes when there is work, or at the stop
    std::atomic<uint32_t> next_pass_{0};  // the next frame to pass on
    std::mutex mutex_;
    uint32_t next_encode_ = 0;  // the next frame a thread takes
    bool passing_ = false;      // a thread is in the sink
    bool stopping_ = false;
    // The show's thread alone.
    uint32_t pictures_made_ = 0;
    uint32_t last_picture_ = 0;
};
