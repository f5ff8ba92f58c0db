// The encoding of recorded frames, alone or on a pool of threads. A frame's
// data depends only on its own picture and on the picture of the frame
// before, so the threads encode any frames in any order; the chunks are then
// passed on in frame order by whichever thread completes the next one.
//
// The show's thread never waits for a thread to wake: it publishes a frame
// and wakes a sleeping thread only once a batch of frames waits. When the
// window is full it encodes the oldest frame nobody took itself; it sleeps
// only when every frame of the window is being encoded.
#include "recorder/encoder_pool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "recorder/recording_settings.h"

namespace {

// Frames a thread takes at once: consecutive frames share their pictures'
// conversion, and one wake serves them all.
constexpr uint32_t kClaimFrames = 4;
// Frames in the window: enough that the show's thread rides over an encoder
// that the system deschedules for a while with the oldest frame (on two
// processors shared with 16 busy loops, 16 frames let the show's thread
// stall; 64 keep it 2 to 3 times faster than one thread alone). Each may
// hold a chunk of up to 220 KB (the show's busiest frames), the last
// returned chunk buffer reused first.
constexpr uint32_t kWindowFrames = 64;
// Room for the data of a frame that repeats the one before.
constexpr size_t kUnchangedChunkBytes = kChunkHeaderBytes + deflate_bound(kZmbvBlockTableBytes + 1) + 1;

// The host's filter on a 32-bit picture (the bytes blue, green, red, 0).
void filter_picture(RecordedPictureFilter filter, uint8_t* rgb) {
    static std::vector<uint32_t> pixels(kRgbFrameBytes / 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* p = rgb + 4 * i;
        pixels[i] = static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
    }
    filter(pixels.data());
    for (size_t i = 0; i < pixels.size(); ++i) {
        for (int k = 0; k < 4; ++k) rgb[4 * i + k] = static_cast<uint8_t>(pixels[i] >> (8 * k));
    }
}

}  // namespace

// Work memory is left as the allocator gives it (pages that are never
// written stay untouched); the records of the pool start zeroed.
template <typename T>
T* EncoderPool::allocate_array(std::size_t count) {
    void* block = allocate_(nullptr, count * sizeof(T));
    if (block && !std::is_same_v<T, uint8_t>) std::memset(block, 0, count * sizeof(T));
    return static_cast<T*>(block);
}

bool EncoderPool::start(uint32_t jobs, EncoderAllocate allocate, EncodedFrameSink sink) {
    finish();
    allocate_ = allocate;
    sink_ = std::move(sink);
    handed_ = next_encode_ = next_pass_ = 0;
    passing_ = stopping_ = show_waiting_ = false;
    sleepers_ = 0;
    pixels_made_ = last_pixels_ = last_shown_by_ = 0;
    // A picture filter follows the frames in order: the show's thread alone.
    const bool threads = jobs > 1 && !recorded_picture_filter();
    const uint32_t workers = threads ? std::min(jobs, kMaxEncoderThreads) : 0;
    if (!allocate_all(workers)) {
        release();
        return false;
    }
    start_threads(workers);
    started_ = true;
    return true;
}

bool EncoderPool::allocate_context(Context& context) {
    context.rgb[0] = allocate_array<uint8_t>(kRgbFrameBytes);
    context.rgb[1] = allocate_array<uint8_t>(kRgbFrameBytes);
    context.xor_rows = allocate_array<uint8_t>(2 * kRgbRowBytes);
    context.held = 0;
    return context.rgb[0] && context.rgb[1] && context.xor_rows;
}

bool EncoderPool::allocate_all(uint32_t workers) {
    capture_ = allocate_array<uint8_t>(kFrameBytes);
    own_chunk_ = allocate_array<uint8_t>(kChunkBufferBytes);
    if (!capture_ || !own_chunk_ || !allocate_context(own_)) return false;
    if (workers == 0) return true;
    // Every repeated frame has the same data: made once, it takes no buffer.
    unchanged_chunk_ = allocate_array<uint8_t>(kUnchangedChunkBytes);
    if (!unchanged_chunk_) return false;
    unchanged_size_ = ZmbvEncoder(own_.xor_rows).encode_unchanged(unchanged_chunk_ + kChunkHeaderBytes);
    // A frame's slot stays until the frame after it is passed on, its
    // pixels until the frame that shows the next ones is: a window of W
    // slots has W - 1 frames in flight and needs W + 1 pictures.
    window_ = kWindowFrames;
    pixel_count_ = window_ + 1;
    chunk_count_ = window_;
    contexts_ = allocate_array<Context>(workers);
    slots_ = allocate_array<Slot>(window_);
    pixels_ = allocate_array<uint8_t*>(pixel_count_);
    pixels_shown_by_ = allocate_array<uint32_t>(pixel_count_);
    free_chunks_ = allocate_array<uint8_t*>(chunk_count_);
    if (!contexts_ || !slots_ || !pixels_ || !pixels_shown_by_ || !free_chunks_) return false;
    context_count_ = workers;
    for (uint32_t w = 0; w < workers; ++w) {
        if (!allocate_context(contexts_[w])) return false;
    }
    for (uint32_t p = 0; p < pixel_count_; ++p) {
        pixels_[p] = allocate_array<uint8_t>(kFrameBytes);
        if (!pixels_[p]) return false;
    }
    for (free_chunk_count_ = 0; free_chunk_count_ < chunk_count_; ++free_chunk_count_) {
        free_chunks_[free_chunk_count_] = allocate_array<uint8_t>(kChunkBufferBytes);
        if (!free_chunks_[free_chunk_count_]) return false;
    }
    return true;
}

// As many threads as the host lets start; with none, the show's thread
// encodes alone.
void EncoderPool::start_threads(uint32_t workers) {
    worker_count_ = 0;
    thread_failure_ = 0;
    try {
        threads_.reserve(workers);
        for (uint32_t w = 0; w < workers; ++w) {
            threads_.emplace_back([this, w] { work(contexts_[w]); });
            worker_count_ = w + 1;
        }
    } catch (const std::system_error& e) {
        thread_failure_ = e.code().value();
    } catch (const std::bad_alloc&) {
        thread_failure_ = ENOMEM;
    }
}

void EncoderPool::stop_threads() {
    stopping_.store(true);
    wake_.fetch_add(1);
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void EncoderPool::release() {
    stop_threads();
    auto free_context = [](Context& context) {
        std::free(context.rgb[0]);
        std::free(context.rgb[1]);
        std::free(context.xor_rows);
        context = Context{};
    };
    for (uint32_t w = 0; contexts_ && w < context_count_; ++w) free_context(contexts_[w]);
    free_context(own_);
    for (uint32_t p = 0; pixels_ && p < pixel_count_; ++p) std::free(pixels_[p]);
    // Every chunk is back in the free list once the threads have stopped.
    for (uint32_t c = 0; free_chunks_ && c < free_chunk_count_; ++c) std::free(free_chunks_[c]);
    std::free(contexts_);
    std::free(slots_);
    std::free(pixels_);
    std::free(pixels_shown_by_);
    std::free(free_chunks_);
    std::free(capture_);
    std::free(own_chunk_);
    std::free(unchanged_chunk_);
    unchanged_chunk_ = nullptr;
    contexts_ = nullptr;
    slots_ = nullptr;
    pixels_ = nullptr;
    pixels_shown_by_ = nullptr;
    free_chunks_ = nullptr;
    capture_ = own_chunk_ = nullptr;
    worker_count_ = context_count_ = window_ = pixel_count_ = chunk_count_ = free_chunk_count_ = 0;
    started_ = false;
}

void EncoderPool::finish() {
    if (!started_) return;
    // The show's thread helps with what is left rather than wait for it.
    while (worker_count_ > 0 && help_once()) {
    }
    release();  // the threads pass on every frame handed over before they stop
}

void EncoderPool::hand_over(const FrameToEncode& frame) {
    if (!started_) return;
    if (worker_count_ == 0) {
        encode_inline(frame);
        return;
    }
    const uint32_t n = handed_.load(std::memory_order_relaxed);
    const bool repeat = frame.repeat && n > 0;
    const bool new_pixels = !repeat && (frame.new_picture || n == 0);
    make_room(n, new_pixels);
    if (new_pixels) {
        // The captured picture takes the place of the oldest, which becomes
        // the next capture buffer: no copy.
        const uint32_t p = pixels_made_++ % pixel_count_;
        std::swap(pixels_[p], capture_);
        pixels_shown_by_[p] = n;
        last_pixels_ = p;
    }
    Slot& slot = slots_[n % window_];
    slot.pixels = last_pixels_;
    if (!repeat) last_shown_by_ = n;
    slot.shown_by = last_shown_by_;
    slot.factor = frame.factor;
    slot.key = frame.key;
    slot.repeat = repeat;
    slot.palette = *frame.palette;
    std::memcpy(slot.audio, frame.audio, sizeof slot.audio);
    handed_.store(n + 1);
    if (sleepers_.load() > 0 && n + 1 - next_encode_.load() >= kClaimFrames) {
        wake_.fetch_add(1);
        wake_.notify_one();
    }
}

// Until frame n's slot is free (the frame after its last user passed on)
// and, for new pixels, the oldest picture of the ring.
void EncoderPool::make_room(uint32_t n, bool new_pixels) {
    for (;;) {
        const uint32_t passed = next_pass_.load();
        const bool slot_free = n + 2 <= window_ || passed + window_ >= n + 2;
        const uint32_t k = pixels_made_;
        const bool pixels_free = !new_pixels || k < pixel_count_ || passed > pixels_shown_by_[(k + 1) % pixel_count_];
        if (slot_free && pixels_free) return;
        if (!help_once()) wait_for_pass(passed);
    }
}

// The show's thread encodes the oldest frame that no thread has taken.
bool EncoderPool::help_once() {
    const Claim c = claim(1);
    if (c.first == c.end) return false;
    encode_claim(own_, c);
    return true;
}

void EncoderPool::wait_for_pass(uint32_t passed) {
    show_waiting_.store(true);
    next_pass_.wait(passed);
    show_waiting_.store(false);
}

EncoderPool::Claim EncoderPool::claim(uint32_t most) {
    uint32_t first = next_encode_.load();
    for (;;) {
        const uint32_t handed = handed_.load();
        if (first >= handed) return {first, first};
        const uint32_t end = first + std::min(most, handed - first);
        if (next_encode_.compare_exchange_weak(first, end)) return {first, end};
    }
}

void EncoderPool::encode_claim(Context& context, Claim claim) {
    for (uint32_t n = claim.first; n < claim.end; ++n) {
        Slot& slot = slots_[n % window_];
        if (slot.repeat && !slot.key) {
            slot.chunk = unchanged_chunk_;
            slot.size = unchanged_size_;
        } else {
            slot.chunk = take_chunk();
            slot.size = encode_slot(context, n, slot.chunk);
        }
        slot.done.store(n + 1);
        pass_on_in_order();
    }
}

// The 32-bit form of the picture that frame n shows (which = 0) or of the
// frame before (which = 1), converted unless the context holds it already.
const uint8_t* EncoderPool::converted(Context& context, uint32_t n, int which) {
    const Slot& slot = slots_[(n - static_cast<uint32_t>(which)) % window_];
    if (context.held == slot.shown_by + 1) return context.rgb[0];
    // The picture held stays as the previous one while the new one is made.
    uint8_t* out = which == 1 ? context.rgb[0] : context.rgb[1];
    palette_to_rgb32(out, pixels_[slot.pixels], slot.palette, slot.factor);
    if (which == 1) context.held = slot.shown_by + 1;
    return out;
}

uint32_t EncoderPool::encode_slot(Context& context, uint32_t n, uint8_t* chunk) {
    ZmbvEncoder encoder(context.xor_rows);
    uint8_t* data = chunk + kChunkHeaderBytes;
    const Slot& slot = slots_[n % window_];
    uint32_t size = 0;
    if (slot.key) {
        size = encoder.encode_key(data, converted(context, n, 0));
    } else {
        const uint8_t* before = converted(context, n, 1);
        size = encoder.encode_delta(data, converted(context, n, 0), before);
    }
    // The picture of this frame is the one to keep for the next.
    if (context.held != slot.shown_by + 1) {
        std::swap(context.rgb[0], context.rgb[1]);
        context.held = slot.shown_by + 1;
    }
    return size;
}

void EncoderPool::encode_inline(const FrameToEncode& frame) {
    ZmbvEncoder encoder(own_.xor_rows);
    uint8_t* data = own_chunk_ + kChunkHeaderBytes;
    uint32_t size = 0;
    const RecordedPictureFilter filter = recorded_picture_filter();
    if (frame.repeat && !filter) {
        // rgb[0] already holds this very picture.
        size = frame.key ? encoder.encode_key(data, own_.rgb[0]) : encoder.encode_unchanged(data);
    } else {
        palette_to_rgb32(own_.rgb[1], capture_, *frame.palette, frame.factor);
        if (filter) filter_picture(filter, own_.rgb[1]);
        size = frame.key ? encoder.encode_key(data, own_.rgb[1]) : encoder.encode_delta(data, own_.rgb[1], own_.rgb[0]);
        std::swap(own_.rgb[0], own_.rgb[1]);
    }
    sink_(own_chunk_, size, frame.key, frame.audio);
}

void EncoderPool::work(Context& context) {
    for (;;) {
        // Read before looking for work, so that a wake after the look
        // changes it and the wait below returns at once.
        const uint32_t wake = wake_.load();
        const Claim c = claim(kClaimFrames);
        if (c.first != c.end) {
            encode_claim(context, c);
            continue;
        }
        if (stopping_.load()) break;  // and nothing left to take
        sleepers_.fetch_add(1);
        if (handed_.load() == next_encode_.load() && !stopping_.load()) wake_.wait(wake);
        sleepers_.fetch_sub(1);
    }
}

bool EncoderPool::next_is_encoded() const {
    const uint32_t n = next_pass_.load();
    return n < handed_.load() && slots_[n % window_].done.load() == n + 1;
}

// Passes on every encoded frame that is next in order; one thread at a time
// is in the sink, the others go on encoding meanwhile. A frame completed
// while the sink was busy is seen once the passing thread lets go.
void EncoderPool::pass_on_in_order() {
    while (next_is_encoded()) {
        if (passing_.exchange(true)) return;
        bool passed_any = false;
        while (next_is_encoded()) {
            const uint32_t n = next_pass_.load();
            Slot& slot = slots_[n % window_];
            sink_(slot.chunk, slot.size, slot.key, slot.audio);
            if (slot.chunk != unchanged_chunk_) return_chunk(slot.chunk);
            next_pass_.store(n + 1);
            passed_any = true;
        }
        passing_.store(false);
        if (passed_any && show_waiting_.load()) next_pass_.notify_all();
    }
}

uint8_t* EncoderPool::take_chunk() {
    std::lock_guard<std::mutex> hold(chunk_mutex_);
    return free_chunks_[--free_chunk_count_];
}

void EncoderPool::return_chunk(uint8_t* chunk) {
    std::lock_guard<std::mutex> hold(chunk_mutex_);
    free_chunks_[free_chunk_count_++] = chunk;
}
