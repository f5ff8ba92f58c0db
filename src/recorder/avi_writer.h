// The AVI file writer: the fixed header kept in memory and written again
// with its final sizes at the end, the chunks through a buffer of its own,
// the idx1 index. It owns the file while a recording runs and shares only
// the sticky error with the recorder that made it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "recorder/encoder_pool.h"
#include "recorder/recorder_error.h"
#include "recorder/recording_file.h"

constexpr uint32_t kAudioBlockBytes = kSamplesPerFrame * 2;
constexpr uint32_t kDefaultSizeLimit = 1'900'000'000u;
// Bytes from the start of the file to the list type "movi".
constexpr uint32_t kAviHeaderBytes = 326;

using RecorderReallocate = void* (*)(void* block, std::size_t bytes);

// One idx1 entry, 16 bytes, written verbatim (the show runs little-endian).
struct AviIndexEntry {
    char id[4];
    uint32_t flags;
    uint32_t offset;  // chunk position minus the position of "movi"
    uint32_t size;    // chunk data size, without header and pad byte
};
static_assert(sizeof(AviIndexEntry) == 16);

class AviWriter {
public:
    // `reallocate` hands out the buffer and the index (std::free releases
    // them); a frame that begins past `size_limit` bytes ends the recording.
    AviWriter(StickyError& error, RecorderReallocate reallocate, uint32_t size_limit);
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // The write buffer; false when it cannot be had.
    bool allocate();
    // Takes `file`, written over from its start whatever it held, and writes
    // the header with its sizes still 0.
    void begin(std::unique_ptr<RecordingFile> file);
    // One recorded frame: its "00dc" chunk from a buffer laid out as the
    // encoder pool's (kChunkHeaderBytes of room, the data, a byte for the
    // pad), then the "01wb" chunk of its sound, each indexed. Nothing once a
    // failure is recorded; a frame that would begin past the size limit
    // fails with that.
    void write_frame(uint8_t* chunk, uint32_t video_size, bool key, const int16_t* audio);
    // Ends the file and closes it: after a failure of the disk only the
    // frames that reached it whole are kept; the index follows them where it
    // fits; the header is written again with the final sizes; a file longer
    // than that (written over, or cut short) is cut to it. Any of that
    // failing is a write error.
    void end();
    // Closes the file as it stands (a start that failed).
    void abandon();

    // Frames begun: each counts, with its sound, even when a failure kept it
    // out of the file or the index. Read from any thread.
    uint32_t frames_written() const { return frames_written_.load(std::memory_order_acquire); }
    // The system's error number of the first write that failed (EIO when
    // the system gave none).
    int failure_errno() const { return failure_errno_ ? failure_errno_ : EIO; }

    // For tests of the writer alone.
    void write_chunk(const char* fourcc, const void* data, uint32_t size, uint32_t flags);
    uint32_t position() const { return position_; }
    uint32_t index_count() const { return index_count_; }
    const AviIndexEntry& index_entry(uint32_t i) const { return index_[i]; }
    uint32_t largest_chunk() const { return largest_chunk_; }
    uint32_t largest_video_chunk() const { return largest_video_chunk_; }
    uint32_t samples_written() const { return samples_written_; }

private:
    // Positions in the header of the fields known only at the end.
    struct HeaderFields {
        uint32_t riff_size, main_flags, max_bytes_per_sec, total_frames, main_buffer_size;
        uint32_t video_length, video_buffer_size, audio_length, audio_buffer_size, movi_size;
    };
    // What the file holds at its end.
    struct Contents {
        uint32_t movi_end;  // end of the last chunk kept
        uint32_t entries;   // index entries of the chunks kept
        uint32_t frames;
        uint32_t samples;
        uint32_t largest_chunk;
        uint32_t largest_video_chunk;
    };
    void build_header();
    void write(const void* bytes, uint32_t count);
    void flush();
    void put_out(const void* bytes, uint32_t count);
    bool index_add(const char* fourcc, uint32_t flags, uint32_t offset, uint32_t size);
    Contents kept_contents() const;
    bool write_index(const Contents& kept);
    void patch_header(const Contents& kept, uint32_t file_end, bool indexed);
    bool write_at(uint32_t position, const void* bytes, uint32_t count);
    bool cut_to(uint32_t length);
    bool noted(bool done);
    void release();

    StickyError& error_;
    RecorderReallocate reallocate_;
    uint32_t size_limit_;
    std::unique_ptr<RecordingFile> file_;
    uint64_t size_at_start_ = 0;  // what the file held before it was written over
    uint8_t* buffer_ = nullptr;
    uint32_t fill_ = 0;
    uint32_t position_ = 0;  // bytes given to write: the end of the file
    uint32_t durable_ = 0;   // bytes the file took
    uint8_t header_[kAviHeaderBytes] = {};
    HeaderFields fields_{};
    AviIndexEntry* index_ = nullptr;
    uint32_t index_count_ = 0;
    uint32_t index_capacity_ = 0;
    std::atomic<uint32_t> frames_written_{0};
    uint32_t samples_written_ = 0;
    uint32_t largest_chunk_ = 0;
    uint32_t largest_video_chunk_ = 0;
    int failure_errno_ = 0;
};
