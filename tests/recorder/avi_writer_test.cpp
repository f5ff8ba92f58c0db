// The chunk writer: index entry first, pad byte after odd sizes, and nothing
// at all once a failure is recorded; a recorded frame's two chunks with their
// index entries and sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "avi_tools.h"
#include "recorder/avi_writer.h"

namespace {

using namespace rec_test;

// Cuts out the chunks with their headers and pad bytes, from the end of the header to where
// walk_avi saw the last chunk end. The index is left out, and a file without chunks gives an empty
// result because movi_end starts at the header's end.
Bytes movi_chunks(const Bytes& file) {
    const AviLayout layout = walk_avi(file);
    return Bytes(file.begin() + kHeaderBytes, file.begin() + static_cast<long>(layout.movi_end));
}

TEST(AviWriter, ChunksArePaddedToEvenSizesAndIndexedByTheirStart) {
    MemoryOutput out;
    AviWriter& writer = out.writer;
    const uint8_t odd[3] = {7, 8, 9};
    const uint8_t even[2] = {5, 6};
    writer.write_chunk("abcd", odd, 3, 0x10);
    writer.write_chunk("efgh", even, 2, 0);
    // Once a failure is recorded, later writes do nothing: the "ijkl" chunk must leave no trace in
    // the position, the index or the bytes checked below.
    out.error.fail(recorder_size_limit);
    writer.write_chunk("ijkl", even, 2, 0);
    out.error.fail(recorder_write_error);  // the first failure stays
    EXPECT_EQ(out.error.get(), recorder_size_limit);

    // "abcd" takes 8 + 3 + 1 pad = 12 bytes and "efgh" takes 8 + 2 = 10, together 22. The second
    // chunk therefore starts at byte 338, which is 16 past the "movi" at 322.
    EXPECT_EQ(writer.position(), kHeaderBytes + 22);
    ASSERT_EQ(writer.index_count(), 2u);
    EXPECT_EQ(std::string(writer.index_entry(0).id, 4), "abcd");
    EXPECT_EQ(writer.index_entry(0).flags, 0x10u);
    EXPECT_EQ(writer.index_entry(0).offset, 4u) << "offsets count from the list type \"movi\"";
    EXPECT_EQ(writer.index_entry(0).size, 3u);
    EXPECT_EQ(std::string(writer.index_entry(1).id, 4), "efgh");
    EXPECT_EQ(writer.index_entry(1).offset, 16u) << "the pad byte counts in the next offset";
    EXPECT_EQ(writer.index_entry(1).size, 2u);
    // Counts the payload alone, without chunk header or pad byte.
    EXPECT_EQ(writer.largest_chunk(), 3u);

    const Bytes expected = {'a', 'b', 'c', 'd', 3, 0, 0, 0, 7, 8, 9, 0, 'e', 'f', 'g', 'h', 2, 0, 0, 0, 5, 6};
    const Bytes file = out.end();
    EXPECT_TRUE(movi_chunks(file) == expected);
    EXPECT_EQ(out.error.get(), recorder_size_limit) << "a size limit ends with a complete file";
    EXPECT_EQ(get_u32(file, 4), file.size() - 8);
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
        AviWriter& writer = out.writer;
        uint8_t chunk[32];
        // The payload starts kChunkHeaderBytes into the buffer. The filler is not zero, so a pad
        // byte taken over from the buffer uncleared would fail the check below.
        std::fill(std::begin(chunk), std::end(chunk), uint8_t{0xEE});
        for (uint32_t i = 0; i < c.video_size; ++i) chunk[kChunkHeaderBytes + i] = static_cast<uint8_t>(i + 1);
        int16_t audio[kSamplesPerFrame];
        for (uint32_t i = 0; i < kSamplesPerFrame; ++i) audio[i] = static_cast<int16_t>(i * 3 - 400);
        writer.write_frame(chunk, c.video_size, c.key, audio);

        ASSERT_EQ(writer.index_count(), 2u);
        // Both cases come to 14 bytes, as 8 + 5 + 1 pad and as 8 + 6, so the sound chunk is
        // indexed at 4 + 14 = 18 either way.
        const size_t video_end = 8 + c.video_size + (c.video_size & 1);
        EXPECT_EQ(std::string(writer.index_entry(0).id, 4), "00dc");
        EXPECT_EQ(writer.index_entry(0).flags, c.key ? 0x10u : 0u);
        EXPECT_EQ(writer.index_entry(0).offset, 4u);
        EXPECT_EQ(writer.index_entry(0).size, c.video_size);
        EXPECT_EQ(std::string(writer.index_entry(1).id, 4), "01wb");
        EXPECT_EQ(writer.index_entry(1).offset, 4 + video_end);
        // The video maximum is kept apart from the overall one, which the sound chunk decides here
        // with 315 samples of two bytes.
        EXPECT_EQ(writer.largest_video_chunk(), c.video_size);
        EXPECT_EQ(writer.largest_chunk(), 630u);
        EXPECT_EQ(writer.frames_written(), 1u);
        EXPECT_EQ(writer.samples_written(), kSamplesPerFrame);

        const Bytes movi = movi_chunks(out.end());
        ASSERT_EQ(movi.size(), video_end + 8 + 630);
        EXPECT_EQ(get_fourcc(movi, 0), "00dc");
        EXPECT_EQ(get_u32(movi, 4), c.video_size);
        for (uint32_t i = 0; i < c.video_size; ++i) EXPECT_EQ(movi[8 + i], i + 1);
        if (c.video_size & 1) {
            EXPECT_EQ(movi[8 + c.video_size], 0) << "pad byte";
        }
        EXPECT_EQ(get_fourcc(movi, video_end), "01wb");
        EXPECT_EQ(get_u32(movi, video_end + 4), 630u);
        // The last sample, 314 * 3 - 400 = 542, fills the final two of the 14 + 8 + 630 = 652
        // bytes.
        EXPECT_EQ(static_cast<int16_t>(get_u16(movi, video_end + 8 + 2 * 314)), audio[314]);
    }
}

TEST(AviWriter, AFrameAfterTheSizeLimitIsNotWritten) {
    // The limit is byte 336. The first frame starts at 326 and its video chunk already ends at
    // 338, yet its sound chunk must still follow: the limit stops whole frames and never splits
    // one.
    MemoryOutput out(kHeaderBytes + 10);
    Bytes chunk(kChunkHeaderBytes + 5, 0);
    const int16_t audio[kSamplesPerFrame] = {};
    out.writer.write_frame(chunk.data(), 4, false, audio);  // begins at the limit: written
    out.writer.write_frame(chunk.data(), 4, false, audio);  // begins past it: not
    EXPECT_EQ(out.error.get(), recorder_size_limit);
    EXPECT_EQ(out.writer.frames_written(), 1u);
    EXPECT_EQ(movi_chunks(out.end()).size(), 12u + 638u);
}

}  // namespace
