// Encoding the recorded frames: on the show's own thread, or on a pool of
// threads that take the frames handed over through a bounded window and
// pass the encoded chunks on strictly in frame order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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
// Encoder threads at most: one show thread hands over a frame in about
// 40 us and a thread encodes a new picture in about 200 us, so more would
// wait; each holds two 32-bit pictures.
constexpr uint32_t kMaxEncoderThreads = 16;

// One recorded frame as the show's thread hands it over. Its picture is the
// one in capture_buffer(); the palette and the sound are copied before
// hand_over returns.
struct FrameToEncode {
    const Palette* palette;
    uint32_t factor;  // brightness, 256 = full
    bool key;
    bool repeat;       // the same picture, palette and factor as the frame before
    bool new_picture;  // capture_buffer() holds a picture not handed over yet
    const int16_t* audio;  // kSamplesPerFrame samples that follow the frame
};

// Receives the frames in order, one call at a time: the chunk buffer with
// the video data of `video_size` bytes after the header room, and the frame's
// sound.
using EncodedFrameSink = std::function<void(uint8_t* chunk, uint32_t video_size, bool key, const int16_t* audio)>;
using EncoderAllocate = void* (*)(void* block, std::size_t bytes);

class EncoderPool {
public:
    EncoderPool() = default;
    EncoderPool(const EncoderPool&) = delete;
    EncoderPool& operator=(const EncoderPool&) = delete;
    ~EncoderPool() { finish(); }

    // Up to `jobs` threads (at most kMaxEncoderThreads), as many as the host
    // lets start; with one job, or none started, every frame is encoded and
    // passed on within hand_over. Returns false when memory cannot be had;
    // nothing is left running or allocated then.
    bool start(uint32_t jobs, EncoderAllocate allocate, EncodedFrameSink sink);
    uint32_t threads() const { return worker_count_; }
    // Why a thread could not start (an errno value), or 0.
    int thread_failure() const { return thread_failure_; }
    // Where the show's thread copies each picture it presents: 64,000 bytes,
    // the pool's until the next hand_over.
    uint8_t* capture_buffer() { return capture_; }
    // Never sleeps while there is a frame to encode: when the window is
    // full, the show's thread encodes the oldest frames not taken itself.
    void hand_over(const FrameToEncode& frame);
    // Waits until every frame handed over has been passed on, then stops the
    // threads and releases the memory.
    void finish();

private:
    // An encoder's memory: the 32-bit pictures of its last frame and the
    // one it converts now, with the frame that first showed the former.
    struct Context {
        uint8_t* rgb[2];
        uint32_t held;  // frame number + 1 whose picture rgb[0] holds; 0 = none
        uint8_t* xor_rows;
    };
    struct Slot {
        uint32_t pixels;    // index into the pixel ring
        uint32_t shown_by;  // the frame that first showed this picture under this palette and factor
        uint32_t factor;
        bool key, repeat;
        Palette palette;
        int16_t audio[kSamplesPerFrame];
        uint8_t* chunk;
        uint32_t size;
        std::atomic<uint32_t> done;  // frame number + 1 once encoded
    };
    struct Claim {
        uint32_t first, end;
    };

    bool allocate_all(uint32_t workers);
    bool allocate_context(Context& context);
    void start_threads(uint32_t workers);
    void release();
    void stop_threads();
    void encode_inline(const FrameToEncode& frame);
    Claim claim(uint32_t most);
    void encode_claim(Context& context, Claim claim);
    uint32_t encode_slot(Context& context, uint32_t n, uint8_t* chunk);
    const uint8_t* converted(Context& context, uint32_t n, int which);
    bool help_once();
    void wait_for_pass(uint32_t passed);
    void work(Context& context);
    void pass_on_in_order();
    bool next_is_encoded() const;
    void make_room(uint32_t n, bool new_pixels);
    uint8_t* take_chunk();
    void return_chunk(uint8_t* chunk);
    template <typename T>
    T* allocate_array(std::size_t count);

    EncoderAllocate allocate_ = nullptr;
    EncodedFrameSink sink_;
    bool started_ = false;
    uint8_t* capture_ = nullptr;
    // The show's thread's own encoder: all of the work with one job, the
    // frames it takes when the window is full otherwise.
    Context own_{};
    uint8_t* own_chunk_ = nullptr;
    // The pool.
    uint8_t* unchanged_chunk_ = nullptr;  // the data of every repeated frame
    uint32_t unchanged_size_ = 0;
    std::vector<std::thread> threads_;
    Context* contexts_ = nullptr;
    uint32_t context_count_ = 0;
    uint32_t worker_count_ = 0;  // threads started
    int thread_failure_ = 0;
    Slot* slots_ = nullptr;
    uint32_t window_ = 0;
    uint8_t** pixels_ = nullptr;  // the pixel ring
    uint32_t* pixels_shown_by_ = nullptr;
    uint32_t pixel_count_ = 0;
    // Chunk buffers not in use, the last returned first, so that the
    // buffers the window does not need stay untouched.
    uint8_t** free_chunks_ = nullptr;
    uint32_t free_chunk_count_ = 0;
    uint32_t chunk_count_ = 0;
    std::mutex chunk_mutex_;
    // The show's thread publishes frames through handed_; the threads claim
    // them through next_encode_, mark them done, and the one that holds
    // passing_ passes them on in order. Sleeping threads wait on wake_,
    // which the show's thread moves once a batch of frames waits.
    std::atomic<uint32_t> handed_{0};
    std::atomic<uint32_t> next_encode_{0};
    std::atomic<uint32_t> next_pass_{0};
    std::atomic<bool> passing_{false};
    std::atomic<uint32_t> wake_{0};
    std::atomic<uint32_t> sleepers_{0};
    std::atomic<bool> show_waiting_{false};
    std::atomic<bool> stopping_{false};
    // The show's thread alone.
    uint32_t pixels_made_ = 0;
    uint32_t last_pixels_ = 0;
    uint32_t last_shown_by_ = 0;
};
