// The AVI file writer. Every byte of the chunks goes through write, which
// counts the file's end and, once a failure is recorded, writes nothing more.
#include "recorder/avi_writer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "clock/frame_clock.h"

static_assert(std::endian::native == std::endian::little,
              "the index and the sound are written as they lie in memory");

namespace {

constexpr uint32_t kFileBufferBytes = 65536;
constexpr uint32_t kIndexGrowth = 4096;
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 200;
constexpr uint32_t kFramesPerSecond = kTicksPerSecond;  // one frame a tick
constexpr uint32_t kSampleRate = 22050;
constexpr uint32_t kAudioSuggestedBuffer = kAudioBlockBytes + 8;
constexpr uint32_t kIndexKeyFrame = 0x10;
constexpr uint32_t kAudioChunkFlags = 0x10;
constexpr uint32_t kHasIndex = 0x10;
constexpr uint32_t kInterleaved = 0x100;

void put_u32_at(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

bool is_video(const AviIndexEntry& entry) { return std::memcmp(entry.id, "00dc", 4) == 0; }

// Lays out the header in memory, noting where the fields patched later are.
class HeaderBuilder {
public:
    explicit HeaderBuilder(uint8_t* out) : out_(out) {}
    uint32_t at() const { return at_; }
    void u8(uint8_t value) { out_[at_++] = value; }
    void u16(uint16_t value) {
        u8(static_cast<uint8_t>(value));
        u8(static_cast<uint8_t>(value >> 8));
    }
    void u32(uint32_t value) {
        put_u32_at(out_ + at_, value);
        at_ += 4;
    }
    void fourcc(const char* text) {
        std::memcpy(out_ + at_, text, 4);
        at_ += 4;
    }
    void zeros(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) u8(0);
    }
    // Writes 0 for a field known only at the end and returns its position.
    uint32_t patched_u32() {
        const uint32_t position = at_;
        u32(0);
        return position;
    }
    // Starts a LIST and returns the position of its size field.
    uint32_t begin_list(const char* type) {
        fourcc("LIST");
        const uint32_t size_position = patched_u32();
        fourcc(type);
        return size_position;
    }
    void end_list(uint32_t size_position) { put_u32_at(out_ + size_position, at_ - (size_position + 4)); }

private:
    uint8_t* out_;
    uint32_t at_ = 0;
};

// A stream header up to its frame rectangle, noting where its length and
// suggested buffer size go.
void stream_header(HeaderBuilder& h, const char* type, const char* handler, uint32_t rate, uint32_t sample_size,
                   uint32_t* length, uint32_t* buffer_size) {
    h.fourcc("strh");
    h.u32(56);
    h.fourcc(type);
    h.fourcc(handler);
    h.u32(0);  // flags
    h.u16(0);  // priority
    h.u16(0);  // language
    h.u32(0);  // initial frames
    h.u32(1);  // scale
    h.u32(rate);
    h.u32(0);  // start
    *length = h.patched_u32();
    *buffer_size = h.patched_u32();
    h.u32(0xFFFFFFFFu);  // quality
    h.u32(sample_size);
}

}  // namespace

AviWriter::AviWriter(StickyError& error, RecorderReallocate reallocate, uint32_t size_limit)
    : error_(error), reallocate_(reallocate), size_limit_(size_limit) {}

AviWriter::~AviWriter() {
    abandon();
    release();
}

bool AviWriter::allocate() {
    if (!buffer_) buffer_ = static_cast<uint8_t*>(reallocate_(nullptr, kFileBufferBytes));
    return buffer_ != nullptr;
}

void AviWriter::begin(std::unique_ptr<RecordingFile> file) {
    file_ = std::move(file);
    size_at_start_ = file_->size_before();
    fill_ = position_ = durable_ = 0;
    failure_errno_ = 0;
    index_count_ = 0;
    frames_written_.store(0);
    samples_written_ = largest_chunk_ = largest_video_chunk_ = 0;
    build_header();
    // Straight to the file: a file that cannot take the header fails the start.
    write(header_, kAviHeaderBytes);
    flush();
}

void AviWriter::build_header() {
    HeaderBuilder h(header_);
    h.fourcc("RIFF");
    fields_.riff_size = h.patched_u32();
    h.fourcc("AVI ");
    const uint32_t header_list = h.begin_list("hdrl");

    h.fourcc("avih");
    h.u32(56);
    h.u32(1'000'000 / kFramesPerSecond);  // microseconds per frame
    fields_.max_bytes_per_sec = h.patched_u32();
    h.u32(0);  // padding granularity
    fields_.main_flags = h.at();
    h.u32(kHasIndex | kInterleaved);
    fields_.total_frames = h.patched_u32();
    h.u32(0);  // initial frames
    h.u32(2);  // streams
    fields_.main_buffer_size = h.patched_u32();
    h.u32(kWidth);
    h.u32(kHeight);
    h.zeros(16);

    const uint32_t video_list = h.begin_list("strl");
    stream_header(h, "vids", "ZMBV", kFramesPerSecond, 0, &fields_.video_length, &fields_.video_buffer_size);
    h.u16(0);
    h.u16(0);
    h.u16(kWidth);
    h.u16(kHeight);
    h.fourcc("strf");
    h.u32(40);
    h.u32(40);  // biSize
    h.u32(kWidth);
    h.u32(kHeight);
    h.u16(1);   // planes
    h.u16(32);  // bits per pixel
    h.fourcc("ZMBV");
    h.u32(kRgbFrameBytes);
    h.zeros(16);
    h.end_list(video_list);

    const uint32_t audio_list = h.begin_list("strl");
    stream_header(h, "auds", "\0\0\0\0", kSampleRate, 2, &fields_.audio_length, &fields_.audio_buffer_size);
    h.zeros(8);  // frame rectangle
    h.fourcc("strf");
    h.u32(18);
    h.u16(1);  // PCM
    h.u16(1);  // mono
    h.u32(kSampleRate);
    h.u32(kSampleRate * 2);
    h.u16(2);   // block align
    h.u16(16);  // bits per sample
    h.u16(0);   // extra size
    h.end_list(audio_list);
    h.end_list(header_list);

    h.fourcc("LIST");
    fields_.movi_size = h.patched_u32();
    h.fourcc("movi");
}

void AviWriter::write(const void* bytes, uint32_t count) {
    if (error_.failed() || count == 0) return;
    if (count >= kFileBufferBytes / 2) {
        flush();
        put_out(bytes, count);  // large chunks go out without a copy
    } else {
        if (count > kFileBufferBytes - fill_) flush();
        std::memcpy(buffer_ + fill_, bytes, count);
        fill_ += count;
    }
    position_ += count;
}

void AviWriter::flush() {
    const uint32_t count = fill_;
    fill_ = 0;
    put_out(buffer_, count);
}

void AviWriter::put_out(const void* bytes, uint32_t count) {
    if (count == 0 || error_.failed()) return;
    errno = 0;
    const size_t taken = file_->append(bytes, count);
    durable_ += static_cast<uint32_t>(taken);
    if (!noted(taken == count)) error_.fail(recorder_write_error);
}

bool AviWriter::index_add(const char* fourcc, uint32_t flags, uint32_t offset, uint32_t size) {
    if (index_count_ == index_capacity_) {
        const uint32_t capacity = index_count_ + kIndexGrowth;
        void* grown = reallocate_(index_, static_cast<std::size_t>(capacity) * sizeof(AviIndexEntry));
        if (!grown) {
            error_.fail(recorder_out_of_memory);
            return false;
        }
        index_ = static_cast<AviIndexEntry*>(grown);
        index_capacity_ = capacity;
    }
    AviIndexEntry& entry = index_[index_count_++];
    std::memcpy(entry.id, fourcc, 4);
    entry.flags = flags;
    entry.offset = offset;
    entry.size = size;
    return true;
}

void AviWriter::write_chunk(const char* fourcc, const void* data, uint32_t size, uint32_t flags) {
    if (error_.failed()) return;
    if (!index_add(fourcc, flags, position_ - (kAviHeaderBytes - 4), size)) return;
    uint8_t header[8];
    std::memcpy(header, fourcc, 4);
    put_u32_at(header + 4, size);
    write(header, 8);
    write(data, size);
    if (size & 1) write("", 1);
    if (largest_chunk_ < size) largest_chunk_ = size;
}

void AviWriter::write_frame(uint8_t* chunk, uint32_t video_size, bool key, const int16_t* audio) {
    if (error_.failed()) return;
    if (position_ > size_limit_) {
        error_.fail(recorder_size_limit);
        return;
    }
    // The chunk goes out in one piece: its header before the data, the pad
    // byte after it.
    const uint32_t chunk_start = position_;
    std::memcpy(chunk, "00dc", 4);
    put_u32_at(chunk + 4, video_size);
    const uint32_t padded = video_size + (video_size & 1);
    chunk[kChunkHeaderBytes + video_size] = 0;
    write(chunk, kChunkHeaderBytes + padded);
    frames_written_.fetch_add(1, std::memory_order_release);
    samples_written_ += kSamplesPerFrame;
    if (error_.failed()) return;
    if (!index_add("00dc", key ? kIndexKeyFrame : 0, chunk_start - (kAviHeaderBytes - 4), video_size)) return;
    if (largest_chunk_ < video_size) largest_chunk_ = video_size;
    if (largest_video_chunk_ < video_size) largest_video_chunk_ = video_size;
    write_chunk("01wb", audio, kAudioBlockBytes, kAudioChunkFlags);
}

// Everything written, unless the disk failed: then the frames that reached
// it whole, picture and sound, and the counts of those.
AviWriter::Contents AviWriter::kept_contents() const {
    if (durable_ == position_) {
        return {position_, index_count_, frames_written(), samples_written_, largest_chunk_, largest_video_chunk_};
    }
    Contents kept{kAviHeaderBytes, 0, 0, 0, 0, 0};
    uint32_t video_size = 0;
    for (uint32_t i = 0; i < index_count_; ++i) {
        const AviIndexEntry& entry = index_[i];
        const uint32_t end = entry.offset + (kAviHeaderBytes - 4) + 8 + entry.size + (entry.size & 1);
        if (end > durable_) break;
        if (is_video(entry)) {
            video_size = entry.size;
            continue;
        }
        kept.movi_end = end;
        kept.entries = i + 1;
        kept.frames += 1;
        kept.samples += entry.size / 2;
        kept.largest_video_chunk = std::max(kept.largest_video_chunk, video_size);
        kept.largest_chunk = std::max({kept.largest_chunk, video_size, entry.size});
    }
    return kept;
}

// Keeps the system's reason of the first failure.
bool AviWriter::noted(bool done) {
    if (!done && failure_errno_ == 0) failure_errno_ = errno ? errno : EIO;
    return done;
}

bool AviWriter::write_at(uint32_t position, const void* bytes, uint32_t count) {
    errno = 0;
    return noted(file_->write_at(position, bytes, count));
}

bool AviWriter::write_index(const Contents& kept) {
    uint8_t header[8];
    std::memcpy(header, "idx1", 4);
    put_u32_at(header + 4, kept.entries * 16u);
    return write_at(kept.movi_end, header, 8) && write_at(kept.movi_end + 8, index_, kept.entries * 16u);
}

void AviWriter::patch_header(const Contents& kept, uint32_t file_end, bool indexed) {
    uint8_t* h = header_;
    put_u32_at(h + fields_.riff_size, file_end - 8);
    put_u32_at(h + fields_.main_flags, indexed ? kHasIndex | kInterleaved : kInterleaved);
    put_u32_at(h + fields_.max_bytes_per_sec, (kept.largest_video_chunk + kAudioBlockBytes) * kFramesPerSecond);
    put_u32_at(h + fields_.total_frames, kept.frames);
    put_u32_at(h + fields_.main_buffer_size, kept.largest_chunk + 8);
    put_u32_at(h + fields_.video_length, kept.frames);
    put_u32_at(h + fields_.video_buffer_size, kept.largest_video_chunk + 8);
    put_u32_at(h + fields_.audio_length, kept.samples);
    put_u32_at(h + fields_.audio_buffer_size, kAudioSuggestedBuffer);
    put_u32_at(h + fields_.movi_size, kept.movi_end - (fields_.movi_size + 4));
}

bool AviWriter::cut_to(uint32_t length) {
    errno = 0;
    return noted(file_->cut(length));
}

void AviWriter::end() {
    if (!file_) return;
    // A size limit or a full index stops the frames, not the file: what is
    // in the buffer still goes out. After a failure of the disk it stays.
    const RecorderError before = error_.get();
    bool complete = true;
    if (before != recorder_write_error) {
        error_.reset();
        flush();
        complete = !error_.failed();
    }
    const Contents kept = kept_contents();
    const bool lost = kept.movi_end != position_;
    if (lost) complete = cut_to(kept.movi_end) && complete;  // room for the index on a full disk
    const bool indexed = write_index(kept);
    const uint32_t file_end = indexed ? kept.movi_end + 8 + kept.entries * 16u : kept.movi_end;
    patch_header(kept, file_end, indexed);
    complete = write_at(0, header_, kAviHeaderBytes) && complete;
    if (!indexed || lost || size_at_start_ > file_end) complete = cut_to(file_end) && complete;
    complete = noted(file_->close()) && complete;
    file_.reset();
    release();
    // A file that lost data is a write failure, whatever stopped the recording.
    error_.reset(complete && indexed ? before : recorder_write_error);
}

void AviWriter::abandon() {
    if (file_) file_->close();
    file_.reset();
    release();
}

void AviWriter::release() {
    std::free(buffer_);
    std::free(index_);
    buffer_ = nullptr;
    index_ = nullptr;
    index_count_ = index_capacity_ = 0;
}
