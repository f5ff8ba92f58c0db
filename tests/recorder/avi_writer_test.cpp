// The chunk writer: index entry first, pad byte after odd sizes, and nothing
// at all once a failure is recorded; a recorded frame's two chunks with their
// index entries and sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "recorder/avi_writer.h"
#include "recorder/recorder_state.h"
#include "stream_tools.h"

namespace {

using namespace rec_test;

TEST(AviWriter, ChunksArePaddedToEvenSizesAndIndexedByTheirStart) {
    MemoryOutput out;
    recorder_state.movi_base = 0;
    recorder_state.index = nullptr;
    recorder_state.index_count = recorder_state.index_capacity = 0;
    recorder_state.largest_chunk = 0;
    const uint8_t odd[3] = {7, 8, 9};
    const uint8_t even[2] = {5, 6};
    avi_write_chunk("abcd", odd, 3, 0x10);
    avi_write_chunk("efgh", even, 2, 0);
    recorder_fail(recorder_write_error);
    avi_write_chunk("ijkl", even, 2, 0);
    recorder_fail(recorder_size_limit);  // the first failure stays
    EXPECT_EQ(recorder_state.error, recorder_write_error);

    const Bytes expected = {'a', 'b', 'c', 'd', 3, 0, 0, 0, 7, 8, 9, 0, 'e', 'f', 'g', 'h', 2, 0, 0, 0, 5, 6};
    EXPECT_TRUE(out.bytes() == expected);
    EXPECT_EQ(recorder_state.file_position, expected.size());
    ASSERT_EQ(recorder_state.index_count, 2u);
    EXPECT_EQ(std::string(recorder_state.index[0].id, 4), "abcd");
    EXPECT_EQ(recorder_state.index[0].flags, 0x10u);
    EXPECT_EQ(recorder_state.index[0].offset, 0u);
    EXPECT_EQ(recorder_state.index[0].size, 3u);
    EXPECT_EQ(std::string(recorder_state.index[1].id, 4), "efgh");
    EXPECT_EQ(recorder_state.index[1].offset, 12u) << "the pad byte counts in the next offset";
    EXPECT_EQ(recorder_state.index[1].size, 2u);
    EXPECT_EQ(recorder_state.largest_chunk, 3u);

    std::free(recorder_state.index);
    recorder_state.index = nullptr;
    recorder_state.index_count = recorder_state.index_capacity = 0;
    recorder_state.error = recorder_ok;
}

void forget_index() {
    std::free(recorder_state.index);
    recorder_state.index = nullptr;
    recorder_state.index_count = recorder_state.index_capacity = 0;
}

TEST(AviWriter, AFrameIsItsVideoChunkThenItsSoundChunk) {
    struct Case {
        const char* name;
        uint32_t video_size;
        bool key;
    };
    const Case cases[] = {{"odd delta frame", 5, false}, {"even key frame", 6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryOutput out;
        recorder_state.size_limit = 1'000'000;
        recorder_state.largest_chunk = recorder_state.largest_video_chunk = 0;
        recorder_state.frames_written = 0;
        recorder_state.samples_written = 0;
        uint8_t chunk[32];
        std::fill(std::begin(chunk), std::end(chunk), uint8_t{0xEE});
        for (uint32_t i = 0; i < c.video_size; ++i) chunk[kChunkHeaderBytes + i] = static_cast<uint8_t>(i + 1);
        int16_t audio[kSamplesPerFrame];
        for (uint32_t i = 0; i < kSamplesPerFrame; ++i) audio[i] = static_cast<int16_t>(i * 3 - 400);
        avi_write_frame(chunk, c.video_size, c.key, audio);

        const Bytes file = out.bytes();
        const size_t video_end = 8 + c.video_size + (c.video_size & 1);
        ASSERT_EQ(file.size(), video_end + 8 + 630);
        EXPECT_EQ(get_fourcc(file, 0), "00dc");
        EXPECT_EQ(get_u32(file, 4), c.video_size);
        for (uint32_t i = 0; i < c.video_size; ++i) EXPECT_EQ(file[8 + i], i + 1);
        if (c.video_size & 1) {
            EXPECT_EQ(file[8 + c.video_size], 0) << "pad byte";
        }
        EXPECT_EQ(get_fourcc(file, video_end), "01wb");
        EXPECT_EQ(get_u32(file, video_end + 4), 630u);
        EXPECT_EQ(static_cast<int16_t>(get_u16(file, video_end + 8 + 2 * 314)), audio[314]);
        ASSERT_EQ(recorder_state.index_count, 2u);
        EXPECT_EQ(std::string(recorder_state.index[0].id, 4), "00dc");
        EXPECT_EQ(recorder_state.index[0].flags, c.key ? 0x10u : 0u);
        EXPECT_EQ(recorder_state.index[0].offset, 0u);
        EXPECT_EQ(recorder_state.index[0].size, c.video_size);
        EXPECT_EQ(std::string(recorder_state.index[1].id, 4), "01wb");
        EXPECT_EQ(recorder_state.index[1].offset, video_end);
        EXPECT_EQ(recorder_state.largest_video_chunk, c.video_size);
        EXPECT_EQ(recorder_state.largest_chunk, 630u);
        EXPECT_EQ(recorder_state.frames_written.load(), 1u);
        EXPECT_EQ(recorder_state.samples_written, kSamplesPerFrame);
        forget_index();
    }
}

TEST(AviWriter, AFrameAfterTheSizeLimitIsNotWritten) {
    MemoryOutput out;
    recorder_state.size_limit = 10;
    recorder_state.frames_written = 0;
    Bytes chunk(kChunkHeaderBytes + 5, 0);
    const int16_t audio[kSamplesPerFrame] = {};
    avi_write_frame(chunk.data(), 4, false, audio);  // begins at 0: written
    avi_write_frame(chunk.data(), 4, false, audio);  // begins past 10: not
    EXPECT_EQ(recorder_state.error, recorder_size_limit);
    EXPECT_EQ(out.bytes().size(), 12u + 638u);
    EXPECT_EQ(recorder_state.frames_written.load(), 1u);
    forget_index();
    recorder_state.size_limit = kDefaultSizeLimit;
    recorder_state.error = recorder_ok;
}

}  // namespace
