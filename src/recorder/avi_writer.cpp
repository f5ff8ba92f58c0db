// The AVI file writer. Every byte goes through avi_write, which counts the
// file position and, once a failure is recorded, writes nothing more.
#include "recorder/avi_writer.h"

#include <bit>
#include <cstring>

#include "recorder/recorder_state.h"

static_assert(std::endian::native == std::endian::little,
              "the index and the sound are written as they lie in memory");

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 200;
constexpr uint32_t kFramesPerSecond = 70;
constexpr uint32_t kSampleRate = 22050;
constexpr uint32_t kAudioSuggestedBuffer = kAudioBlockBytes + 8;
constexpr uint32_t kIndexKeyFrame = 0x10;
constexpr uint32_t kAudioChunkFlags = 0x10;

void put_u32_at(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

// Starts a LIST and returns the position of its size field.
uint32_t begin_list(const char* type) {
    avi_put_fourcc("LIST");
    const uint32_t size_position = recorder_state.file_position;
    avi_put_u32(0);
    avi_put_fourcc(type);
    return size_position;
}

void end_list(uint32_t size_position) {
    avi_patch_u32(size_position, recorder_state.file_position - (size_position + 4));
}

// Writes 0 for a field known only at the end and returns its position.
uint32_t put_patched_u32() {
    const uint32_t position = recorder_state.file_position;
    avi_put_u32(0);
    return position;
}

void put_zeros(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) avi_put_u8(0);
}

void write_main_header() {
    avi_put_fourcc("avih");
    avi_put_u32(56);
    avi_put_u32(14285);  // microseconds per frame
    recorder_state.max_bytes_per_sec_position = put_patched_u32();
    avi_put_u32(0);      // padding granularity
    avi_put_u32(0x110);  // has index, interleaved
    recorder_state.total_frames_position = put_patched_u32();
    avi_put_u32(0);  // initial frames
    avi_put_u32(2);  // streams
    recorder_state.avih_buffer_size_position = put_patched_u32();
    avi_put_u32(kWidth);
    avi_put_u32(kHeight);
    put_zeros(16);
}

void write_video_stream_list() {
    const uint32_t list = begin_list("strl");
    avi_put_fourcc("strh");
    avi_put_u32(56);
    avi_put_fourcc("vids");
    avi_put_fourcc("ZMBV");
    avi_put_u32(0);  // flags
    avi_put_u16(0);  // priority
    avi_put_u16(0);  // language
    avi_put_u32(0);  // initial frames
    avi_put_u32(1);  // scale
    avi_put_u32(kFramesPerSecond);
    avi_put_u32(0);  // start
    recorder_state.video_length_position = put_patched_u32();
    recorder_state.video_buffer_size_position = put_patched_u32();
    avi_put_u32(0xFFFFFFFFu);  // quality
    avi_put_u32(0);            // sample size
    avi_put_u16(0);
    avi_put_u16(0);
    avi_put_u16(kWidth);
    avi_put_u16(kHeight);

    avi_put_fourcc("strf");
    avi_put_u32(40);
    avi_put_u32(40);  // biSize
    avi_put_u32(kWidth);
    avi_put_u32(kHeight);
    avi_put_u16(1);   // planes
    avi_put_u16(32);  // bits per pixel
    avi_put_fourcc("ZMBV");
    avi_put_u32(kRgbFrameBytes);
    put_zeros(16);
    end_list(list);
}

void write_audio_stream_list() {
    const uint32_t list = begin_list("strl");
    avi_put_fourcc("strh");
    avi_put_u32(56);
    avi_put_fourcc("auds");
    avi_put_u32(0);  // handler
    avi_put_u32(0);  // flags
    avi_put_u16(0);  // priority
    avi_put_u16(0);  // language
    avi_put_u32(0);  // initial frames
    avi_put_u32(1);  // scale
    avi_put_u32(kSampleRate);
    avi_put_u32(0);  // start
    recorder_state.audio_length_position = put_patched_u32();
    recorder_state.audio_buffer_size_position = put_patched_u32();
    avi_put_u32(0xFFFFFFFFu);  // quality
    avi_put_u32(2);            // sample size
    put_zeros(8);              // frame rectangle

    avi_put_fourcc("strf");
    avi_put_u32(18);
    avi_put_u16(1);  // PCM
    avi_put_u16(1);  // mono
    avi_put_u32(kSampleRate);
    avi_put_u32(kSampleRate * 2);
    avi_put_u16(2);   // block align
    avi_put_u16(16);  // bits per sample
    avi_put_u16(0);   // extra size
    end_list(list);
}

}  // namespace

void avi_write(const void* bytes, uint32_t count) {
    if (recorder_state.error != recorder_ok || count == 0) return;
    if (std::fwrite(bytes, 1, count, recorder_state.file) != count) {
        recorder_fail(recorder_write_error);
        return;
    }
    recorder_state.file_position += count;
}

void avi_put_u8(uint8_t value) { avi_write(&value, 1); }

void avi_put_u16(uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    avi_write(bytes, 2);
}

void avi_put_u32(uint32_t value) {
    uint8_t bytes[4];
    put_u32_at(bytes, value);
    avi_write(bytes, 4);
}

void avi_put_fourcc(const char* text) { avi_write(text, 4); }

void avi_patch_u32(uint32_t position, uint32_t value) {
    if (recorder_state.error == recorder_write_error) return;
    uint8_t bytes[4];
    put_u32_at(bytes, value);
    if (std::fseek(recorder_state.file, static_cast<long>(position), SEEK_SET) != 0 ||
        std::fwrite(bytes, 1, 4, recorder_state.file) != 4) {
        recorder_fail(recorder_write_error);
    }
    // A file that cannot return to its end would take the next chunk in the
    // wrong place: that is a write failure too.
    if (std::fseek(recorder_state.file, static_cast<long>(recorder_state.file_position), SEEK_SET) != 0) {
        recorder_fail(recorder_write_error);
    }
}

bool avi_index_add(const char* fourcc, uint32_t flags, uint32_t offset, uint32_t size) {
    if (recorder_state.index_count == recorder_state.index_capacity) {
        const uint32_t capacity = recorder_state.index_count + kIndexGrowth;
        void* grown = recorder_state.reallocate(recorder_state.index, static_cast<std::size_t>(capacity) * sizeof(AviIndexEntry));
        if (!grown) {
            recorder_fail(recorder_out_of_memory);
            return false;
        }
        recorder_state.index = static_cast<AviIndexEntry*>(grown);
        recorder_state.index_capacity = capacity;
    }
    AviIndexEntry& entry = recorder_state.index[recorder_state.index_count++];
    std::memcpy(entry.id, fourcc, 4);
    entry.flags = flags;
    entry.offset = offset;
    entry.size = size;
    return true;
}

void avi_write_chunk(const char* fourcc, const void* data, uint32_t size, uint32_t flags) {
    if (recorder_state.error != recorder_ok) return;
    if (!avi_index_add(fourcc, flags, recorder_state.file_position - recorder_state.movi_base, size)) return;
    avi_put_fourcc(fourcc);
    avi_put_u32(size);
    avi_write(data, size);
    if (size & 1) avi_put_u8(0);
    if (recorder_state.largest_chunk < size) recorder_state.largest_chunk = size;
}

void avi_write_frame(uint8_t* chunk, uint32_t video_size, bool key, const int16_t* audio) {
    RecorderState& state = recorder_state;
    if (state.error != recorder_ok) return;
    if (state.file_position > state.size_limit) {
        recorder_fail(recorder_size_limit);
        return;
    }
    // The chunk goes out in one piece: its header before the data, the pad
    // byte after it.
    const uint32_t chunk_start = state.file_position;
    std::memcpy(chunk, "00dc", 4);
    put_u32_at(chunk + 4, video_size);
    const uint32_t padded = video_size + (video_size & 1);
    chunk[kChunkHeaderBytes + video_size] = 0;
    avi_write(chunk, kChunkHeaderBytes + padded);
    // A frame that was begun counts, with its sound, even when a failure
    // keeps it out of the file or the index.
    state.frames_written.fetch_add(1);
    state.samples_written += kSamplesPerFrame;
    if (state.error != recorder_ok) return;
    if (!avi_index_add("00dc", key ? kIndexKeyFrame : 0, chunk_start - state.movi_base, video_size)) return;
    if (state.largest_chunk < video_size) state.largest_chunk = video_size;
    if (state.largest_video_chunk < video_size) state.largest_video_chunk = video_size;
    avi_write_chunk("01wb", audio, kAudioBlockBytes, kAudioChunkFlags);
}

void avi_write_header() {
    avi_put_fourcc("RIFF");
    recorder_state.riff_size_position = put_patched_u32();
    avi_put_fourcc("AVI ");
    const uint32_t header_list = begin_list("hdrl");
    write_main_header();
    write_video_stream_list();
    write_audio_stream_list();
    end_list(header_list);
    avi_put_fourcc("LIST");
    recorder_state.movi_size_position = put_patched_u32();
    recorder_state.movi_base = recorder_state.file_position;
    avi_put_fourcc("movi");
}

void avi_write_index() {
    avi_put_fourcc("idx1");
    avi_put_u32(recorder_state.index_count * 16u);
    avi_write(recorder_state.index, recorder_state.index_count * 16u);
}

void avi_patch_final_sizes(uint32_t movi_end) {
    avi_patch_u32(recorder_state.movi_size_position, movi_end - (recorder_state.movi_size_position + 4));
    avi_patch_u32(recorder_state.riff_size_position, recorder_state.file_position - 8);
    avi_patch_u32(recorder_state.max_bytes_per_sec_position,
                  (recorder_state.largest_video_chunk + kAudioBlockBytes) * kFramesPerSecond);
    avi_patch_u32(recorder_state.total_frames_position, recorder_state.frames_written.load());
    avi_patch_u32(recorder_state.avih_buffer_size_position, recorder_state.largest_chunk + 8);
    avi_patch_u32(recorder_state.video_length_position, recorder_state.frames_written.load());
    avi_patch_u32(recorder_state.video_buffer_size_position, recorder_state.largest_video_chunk + 8);
    avi_patch_u32(recorder_state.audio_length_position, recorder_state.samples_written);
    avi_patch_u32(recorder_state.audio_buffer_size_position, kAudioSuggestedBuffer);
}
