// The WAV file writer and the host audio device behind the sound card.
#include "host/audio_out.h"

#if !defined(__EMSCRIPTEN__)
#include "host/sdl_library.h"
#endif

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

constexpr uint32_t kHeaderBytes = 44;

// The header of `samples` samples; a streaming one (sizes unknown) when
// `streaming`.
void wav_header(uint8_t* h, uint32_t samples, uint32_t rate, bool streaming) {
    const uint32_t data_bytes = streaming ? WavFileOut::kStreamingSize : samples * 2u;
    std::memcpy(h, "RIFF", 4);
    // RIFF counts what follows its first 8 bytes: the other 36 header bytes and the data. One
    // second, 22050 samples, gives 44100 bytes of data and 44136 here.
    put_u32(h + 4, streaming ? WavFileOut::kStreamingSize : 36u + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);         // PCM
    put_u16(h + 22, 1);         // mono
    put_u32(h + 24, rate);
    put_u32(h + 28, rate * 2);  // bytes per second
    put_u16(h + 32, 2);         // block align
    put_u16(h + 34, 16);        // bits
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, data_bytes);
}

}  // namespace

// ---- WAV file -------------------------------------------------------------------

namespace {

std::mutex wav_status_mutex;
WavFileStatus wav_status;

void set_wav_status(const WavFileStatus& status) {
    std::lock_guard<std::mutex> lock(wav_status_mutex);
    wav_status = status;
}

// Opens `path` to write without ever waiting: a FIFO with no reader fails
// at once (ENXIO) instead of sleeping in open. A regular file is locked
// exclusively, the way a recording locks its file, and emptied only once
// the lock is held, so a file another program is writing stays whole.
// Returns the descriptor, blocking again, or -1 with the status filled in.
int open_output(const std::string& path, WavFileStatus* status) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        status->open_error = errno;
        if (errno == ENXIO) status->refused = "a FIFO that no program reads";
        return -1;
    }
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // A file system without locks leaves the file unlocked rather than unwritable.
    if (regular && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        status->open_error = EWOULDBLOCK;
        status->refused = "in use by another program writing it (locked)";
    } else if (regular && ftruncate(fd, 0) != 0) {
        status->open_error = errno;
    } else {
        // If O_NONBLOCK stayed on, writes to a FIFO whose reader falls behind would fail with
        // EAGAIN instead of waiting.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    close(fd);
    return -1;
}

bool is_regular(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

WavFileStatus wav_file_status() {
    std::lock_guard<std::mutex> lock(wav_status_mutex);
    return wav_status;
}

WavFileOut::WavFileOut(const std::string& path) {
    WavFileStatus status{.made = true};
    const int fd = open_output(path, &status);
    set_wav_status(status);
    if (fd < 0) return;
    file_ = fdopen(fd, "wb");
    if (!file_) {
        // errno is stored before the descriptor is closed, since closing may change it.
        set_wav_status(WavFileStatus{.made = true, .open_error = errno});
        ::close(fd);
        return;
    }
    streaming_ = !is_regular(fd);
    uint8_t header[kHeaderBytes];
    wav_header(header, 0, kRate, streaming_);
    check(std::fwrite(header, 1, kHeaderBytes, file_) == kHeaderBytes);
}

bool WavFileOut::same_output_as(int fd) const {
    struct stat mine, theirs;
    return file_ && fstat(fileno(file_), &mine) == 0 && fstat(fd, &theirs) == 0 && !S_ISCHR(mine.st_mode) &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

WavFileOut::~WavFileOut() { close(); }

// The first failure sticks: later calls return false even for an operation that succeeded. A
// failure that left errno at 0 is recorded as EIO, because 0 stands for no error.
bool WavFileOut::check(bool ok) {
    if (!ok && write_error_ == 0) write_error_ = errno != 0 ? errno : EIO;
    return write_error_ == 0;
}

// Converts in blocks of up to 256 samples and counts a block only once fwrite has taken all of it.
// The sizes are brought up to date after the loop, so one long call patches them at most once.
void WavFileOut::play(const int16_t* samples, size_t count) {
    if (!file_ || write_error_ != 0) return;
    uint8_t bytes[512];
    while (count > 0) {
        const size_t n = count < sizeof bytes / 2 ? count : sizeof bytes / 2;
        for (size_t i = 0; i < n; ++i) put_u16(bytes + 2 * i, static_cast<uint16_t>(samples[i]));
        if (!check(std::fwrite(bytes, 2, n, file_) == n)) return;
        samples += n;
        count -= n;
        samples_ += static_cast<uint32_t>(n);
        since_patch_ += static_cast<uint32_t>(n);
    }
    if (since_patch_ >= kRate) patch_sizes();
}

void WavFileOut::patch_sizes() {
    since_patch_ = 0;
    if (write_error_ != 0) return;
    if (streaming_) {
        check(std::fflush(file_) == 0);
        return;
    }
    uint8_t header[kHeaderBytes];
    wav_header(header, samples_, kRate, false);
    // The end is remembered because the size fields at offsets 4 and 40 are rewritten in place.
    // Without the seek back, the next samples would go to offset 44, over the first ones.
    const long end = std::ftell(file_);
    check(end >= 0 && std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(header + 4, 1, 4, file_) == 4 &&
          std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(header + 40, 1, 4, file_) == 4 &&
          std::fseek(file_, end, SEEK_SET) == 0 && std::fflush(file_) == 0);
}

// The sizes are patched while the file is still open. Clearing file_ makes a second call, such as
// the destructor's after an explicit close, do nothing. A write error reaches wav_file_status
// here, not when it happens.
void WavFileOut::close() {
    if (!file_) return;
    patch_sizes();
    check(std::fclose(file_) == 0);
    file_ = nullptr;
    set_wav_status(WavFileStatus{.made = true, .write_error = write_error_});
}

// ---- host device ----------------------------------------------------------------
// In a web page the page plays the sound instead (browser_page.cpp).
#if !defined(__EMSCRIPTEN__)

namespace {

// The figures of the device that played last; while it plays, its own.
std::mutex sound_stats_mutex;
HostSoundStats sound_stats;
// Guarded by sound_stats_mutex. Where both locks are needed, that one is taken before the device's
// own mutex_; the opposite order could deadlock with host_sound_stats.
const HostAudioOut* live_device = nullptr;

void audio_callback(void* user, Uint8* stream, int len) {
    static_cast<HostAudioOut*>(user)->fill(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / 2);
}

}  // namespace

namespace {

void say_no_sound_device(const std::string& reason) {
    std::fprintf(stderr, "amour: no sound device, nothing will be heard (%s)\n", reason.c_str());
}

std::string sdl_error() { return std::string("SDL: ") + sdl.GetError(); }

}  // namespace

HostAudioOut::HostAudioOut() {
    std::string unloaded;
    if (!sdl_load(&unloaded)) {
        say_no_sound_device(unloaded);
        return;
    }
    if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
        say_no_sound_device(sdl_error());
        return;
    }
    // Kept apart from device_, since the subsystem has to be shut down even when opening the
    // device fails.
    subsystem_ = true;
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kDeviceBuffer;
    want.callback = audio_callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = sdl.OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        say_no_sound_device(sdl_error());
        return;
    }
    // The levels follow the buffer size the device reports. It is still paused, so no callback
    // touches the queue while they change without mutex_.
    queue_.set_levels(queue_capacity(have.samples), queue_prime(have.samples));
    {
        std::lock_guard<std::mutex> lock(sound_stats_mutex);
        sound_stats = HostSoundStats{true, 0, 0, 0};
        live_device = this;
    }
    sdl.PauseAudioDevice(device_, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting gives up mutex_, which lets fill run and count the callbacks. When the time runs
    // out, the device is kept and used all the same.
    started_.wait_for(lock, std::chrono::milliseconds(kStartWaitMs),
                      [this] { return callbacks_ >= kStartedCallbacks; });
}

void HostAudioOut::set_paused(bool paused) {
    if (device_ != 0) sdl.PauseAudioDevice(device_, paused ? 1 : 0);
}

HostAudioOut::~HostAudioOut() {
    if (device_ != 0) sdl.CloseAudioDevice(device_);  // no callback runs after this
    std::lock_guard<std::mutex> lock(sound_stats_mutex);
    // When a newer device has taken over live_device, its figures must not be replaced by this
    // one's.
    if (live_device == this) {
        sound_stats = stats();
        live_device = nullptr;
    }
    if (subsystem_) sdl.QuitSubSystem(SDL_INIT_AUDIO);
}

// What the latency budget leaves after a card flush and one device buffer, held between 64 and
// kMaxQueued. A buffer of 128 leaves 1067, cut to 882; one of 1024 leaves 171; one of 4096 leaves
// nothing and gets 64.
size_t HostAudioOut::queue_capacity(size_t device_samples) {
    constexpr size_t kLeast = 64;
    const size_t used = kCardFlush + device_samples;
    const size_t room = used < kLatencyBudget ? kLatencyBudget - used : 0;
    return room < kLeast ? kLeast : (room > kMaxQueued ? kMaxQueued : room);
}

// Never more than the capacity, since a queue that cannot reach its prime level would never play.
// A buffer of 128 gives 384; one of 1024 would want 2176 and gets its capacity of 171.
size_t HostAudioOut::queue_prime(size_t device_samples) {
    const size_t capacity = queue_capacity(device_samples);
    const size_t wanted = 2 * device_samples + kCardFlush;
    return wanted < capacity ? wanted : capacity;
}

void HostAudioOut::play(const int16_t* samples, size_t count) {
    if (device_ == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push(samples, count);
}

void HostAudioOut::fill(int16_t* out, size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.pop(out, count);
    if (callbacks_ < kStartedCallbacks && ++callbacks_ == kStartedCallbacks) started_.notify_all();
}

HostSoundStats HostAudioOut::stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return HostSoundStats{true, queue_.gaps(), queue_.invented(), queue_.dropped()};
}

HostSoundStats host_sound_stats() {
    std::lock_guard<std::mutex> lock(sound_stats_mutex);
    return live_device ? live_device->stats() : sound_stats;
}

#endif

// ---- queues -------------------------------------------------------------------------

void PrimedSampleQueue::set_levels(size_t capacity, size_t prime) {
    queue_.set_capacity(capacity);
    prime_ = prime;
}

void PrimedSampleQueue::pop(int16_t* out, size_t count) {
    // Playing starts only here, at the prime level, and goes on below that level until a request
    // cannot be met in full. Silence before the first start is not counted as invented.
    if (!playing_ && queue_.size() >= prime_) playing_ = started_ = true;
    if (!playing_) {
        std::memset(out, 0, count * sizeof *out);
        if (started_) invented_ += count;
        return;
    }
    // With 100 samples held and 128 asked for, this counts one gap and 28 invented samples; the
    // 100 are still played, followed by silence. The next call finds playing_ false and waits for
    // the prime level again.
    if (queue_.size() < count) {
        playing_ = false;
        ++gaps_;
        invented_ += count - queue_.size();
    }
    queue_.pop(out, count);
}

void BoundedSampleQueue::set_capacity(size_t capacity) {
    capacity_ = capacity < kStorage ? capacity : kStorage;
    if (size_ > capacity_) {
        // Moving the head past the surplus keeps the newest samples: 800 held with a new capacity
        // of 171 skips the oldest 629. These are not added to dropped_.
        head_ = (head_ + size_ - capacity_) % kStorage;
        size_ = capacity_;
    }
}

void BoundedSampleQueue::push(const int16_t* samples, size_t count) {
    // Of a block larger than the whole queue only the newest part can survive: 256 samples into a
    // capacity of 171 skip the first 85. This also leaves nothing to store at capacity 0, where
    // the loop below has no oldest sample to drop.
    if (count > capacity_) {
        dropped_ += count - capacity_;
        samples += count - capacity_;
        count = capacity_;
    }
    for (size_t i = 0; i < count; ++i) {
        if (size_ == capacity_) {
            head_ = (head_ + 1) % kStorage;
            --size_;
            ++dropped_;
        }
        ring_[(head_ + size_) % kStorage] = samples[i];
        ++size_;
    }
}

void BoundedSampleQueue::pop(int16_t* out, size_t count) {
    size_t i = 0;
    for (; i < count && size_ > 0; ++i, --size_) {
        out[i] = ring_[head_];
        head_ = (head_ + 1) % kStorage;
    }
    for (; i < count; ++i) out[i] = 0;
}
