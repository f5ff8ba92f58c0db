// The encoding of recorded frames, alone or on a pool of threads. A frame's
// data depends only on its own picture and on the picture of the frame
// before, so the threads encode any frames in any order; the chunks are then
// passed on in frame order by whichever thread completes the next one.
#include "recorder/encoder_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <type_traits>
#include <utility>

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
    sink_ = sink;
    handed_ = 0;
    next_pass_ = 0;
    next_encode_ = pictures_made_ = last_picture_ = 0;
    passing_ = stopping_ = false;
    const uint32_t workers = jobs > 1 ? jobs : 0;
    if (!allocate_all(workers) || !start_threads(workers)) {
        release();
        return false;
    }
    started_ = true;
    return true;
}

bool EncoderPool::allocate_all(uint32_t workers) {
    if (workers == 0) {
        rgb_current_ = allocate_array<uint8_t>(kRgbFrameBytes);
        rgb_previous_ = allocate_array<uint8_t>(kRgbFrameBytes);
        xor_rows_ = allocate_array<uint8_t>(2 * kRgbRowBytes);
        chunk_ = allocate_array<uint8_t>(kChunkBufferBytes);
        return rgb_current_ && rgb_previous_ && xor_rows_ && chunk_;
    }
    // Two frames in the window per thread keep every thread busy while the
    // oldest frame waits to be passed on. Each frame refers to its own
    // picture and the one before, so one picture more than frames suffices.
    window_ = 2 * workers;
    picture_count_ = window_ + 1;
    workers_ = allocate_array<Worker>(workers);
    slots_ = allocate_array<Slot>(window_);
    pictures_ = allocate_array<Picture>(picture_count_);
    if (!workers_ || !slots_ || !pictures_) return false;
    worker_count_ = workers;
    for (uint32_t w = 0; w < workers; ++w) {
        workers_[w].rgb = allocate_array<uint8_t>(2 * kRgbFrameBytes);
        workers_[w].xor_rows = allocate_array<uint8_t>(2 * kRgbRowBytes);
        if (!workers_[w].rgb || !workers_[w].xor_rows) return false;
    }
    for (uint32_t s = 0; s < window_; ++s) {
        slots_[s].chunk = allocate_array<uint8_t>(kChunkBufferBytes);
        if (!slots_[s].chunk) return false;
    }
    for (uint32_t p = 0; p < picture_count_; ++p) {
        pictures_[p].pixels = allocate_array<uint8_t>(kFrameBytes);
        if (!pictures_[p].pixels) return false;
    }
    return true;
}

bool EncoderPool::start_threads(uint32_t workers) {
    try {
        threads_.reserve(workers);
        for (uint32_t w = 0; w < workers; ++w) threads_.emplace_back([this, w] { work(workers_[w]); });
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void EncoderPool::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.fetch_add(1);
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    for (uint32_t w = 0; workers_ && w < worker_count_; ++w) {
        std::free(workers_[w].rgb);
        std::free(workers_[w].xor_rows);
    }
    for (uint32_t s = 0; slots_ && s < window_; ++s) std::free(slots_[s].chunk);
    for (uint32_t p = 0; pictures_ && p < picture_count_; ++p) std::free(pictures_[p].pixels);
    std::free(workers_);
    std::free(slots_);
    std::free(pictures_);
    workers_ = nullptr;
    slots_ = nullptr;
    pictures_ = nullptr;
    worker_count_ = window_ = picture_count_ = 0;
    for (uint8_t** block : {&rgb_current_, &rgb_previous_, &xor_rows_, &chunk_}) {
        std::free(*block);
        *block = nullptr;
    }
    started_ = false;
}

void EncoderPool::finish() {
    if (!started_) return;
    release();  // the threads pass on every frame queued before they stop
}

void EncoderPool::wait_until_passed(uint32_t frames) {
    for (uint32_t passed = next_pass_.load(); passed < frames; passed = next_pass_.load()) next_pass_.wait(passed);
}

void EncoderPool::hand_over(const FrameToEncode& frame) {
    if (!started_) return;
    if (worker_count_ == 0) {
        encode_inline(frame);
        return;
    }
    const uint32_t n = handed_.load();
    // The slot is free once the frame that used it last has been passed on.
    if (n >= window_) wait_until_passed(n - window_ + 1);
    Slot& slot = slots_[n % window_];
    slot.previous = last_picture_;
    if (!frame.repeat || n == 0) {
        const uint32_t k = pictures_made_;
        // The picture that this one replaces in the ring is free once the
        // frame that showed the picture after it has been passed on.
        if (k >= picture_count_) wait_until_passed(pictures_[(k + 1) % picture_count_].introduced_by + 1);
        Picture& picture = pictures_[k % picture_count_];
        std::memcpy(picture.pixels, frame.picture, kFrameBytes);
        picture.palette = *frame.palette;
        picture.factor = frame.factor;
        picture.introduced_by = n;
        pictures_made_ = k + 1;
        last_picture_ = k % picture_count_;
    }
    slot.picture = last_picture_;
    slot.key = frame.key;
    slot.repeat = frame.repeat && n > 0;
    slot.encoded = false;
    std::memcpy(slot.audio, frame.audio, sizeof slot.audio);
    handed_.store(n + 1);
    wake_.fetch_add(1);
    wake_.notify_one();
}

void EncoderPool::encode_inline(const FrameToEncode& frame) {
    ZmbvEncoder encoder(xor_rows_);
    uint8_t* data = chunk_ + kChunkHeaderBytes;
    uint32_t size = 0;
    if (frame.repeat) {
        // rgb_previous_ already holds this very picture.
        size = frame.key ? encoder.encode_key(data, rgb_previous_) : encoder.encode_unchanged(data);
    } else {
        palette_to_rgb32(rgb_current_, frame.picture, *frame.palette, frame.factor);
        size = frame.key ? encoder.encode_key(data, rgb_current_)
                         : encoder.encode_delta(data, rgb_current_, rgb_previous_);
        std::swap(rgb_current_, rgb_previous_);
    }
    sink_(chunk_, size, frame.key, frame.audio);
}

uint32_t EncoderPool::encode_slot(Worker& worker, Slot& slot) {
    ZmbvEncoder encoder(worker.xor_rows);
    uint8_t* data = slot.chunk + kChunkHeaderBytes;
    if (slot.repeat && !slot.key) return encoder.encode_unchanged(data);
    const Picture& own = pictures_[slot.picture];
    uint8_t* rgb = worker.rgb;
    palette_to_rgb32(rgb, own.pixels, own.palette, own.factor);
    if (slot.key) return encoder.encode_key(data, rgb);
    const Picture& before = pictures_[slot.previous];
    uint8_t* previous_rgb = worker.rgb + kRgbFrameBytes;
    palette_to_rgb32(previous_rgb, before.pixels, before.palette, before.factor);
    return encoder.encode_delta(data, rgb, previous_rgb);
}

void EncoderPool::work(Worker& worker) {
    for (;;) {
        // Read before looking for work, so that a frame handed over after
        // the look changes it and the wait below returns at once.
        const uint32_t wake = wake_.load();
        std::unique_lock<std::mutex> lock(mutex_);
        if (next_encode_ < handed_.load()) {
            Slot& slot = slots_[next_encode_ % window_];
            ++next_encode_;
            lock.unlock();
            const uint32_t size = encode_slot(worker, slot);
            lock.lock();
            slot.size = size;
            slot.encoded = true;
            pass_on_in_order(lock);
            continue;
        }
        if (stopping_) break;  // and nothing left to take
        lock.unlock();
        wake_.wait(wake);
    }
}

// Passes on every encoded frame that is next in order; one thread at a time
// is in the sink, the others go on encoding meanwhile.
void EncoderPool::pass_on_in_order(std::unique_lock<std::mutex>& lock) {
    while (!passing_) {
        const uint32_t n = next_pass_.load();
        if (n >= handed_.load()) return;
        Slot& slot = slots_[n % window_];
        if (!slot.encoded) return;
        passing_ = true;
        lock.unlock();
        sink_(slot.chunk, slot.size, slot.key, slot.audio);
        lock.lock();
        passing_ = false;
        next_pass_.store(n + 1);
        next_pass_.notify_all();
    }
}
