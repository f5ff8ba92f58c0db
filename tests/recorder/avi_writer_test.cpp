// The chunk writer: index entry first, pad byte after odd sizes, and nothing
// at all once a failure is recorded.
#include <gtest/gtest.h>

#include <cstdlib>

#include "recorder/avi_writer.h"
#include "stream_tools.h"

namespace {

using namespace rec_test;

RecorderState& rs = recorder_state;

TEST(AviWriter, ChunksArePaddedToEvenSizesAndIndexedByTheirStart) {
    MemoryOutput out;
    rs.movi_base = 0;
    rs.index = nullptr;
    rs.index_count = rs.index_capacity = 0;
    rs.largest_chunk = 0;
    const uint8_t odd[3] = {7, 8, 9};
    const uint8_t even[2] = {5, 6};
    avi_write_chunk("abcd", odd, 3, 0x10);
    avi_write_chunk("efgh", even, 2, 0);
    recorder_fail(recorder_write_error);
    avi_write_chunk("ijkl", even, 2, 0);
    recorder_fail(recorder_size_limit);  // the first failure stays
    EXPECT_EQ(rs.error, recorder_write_error);

    const Bytes expected = {'a', 'b', 'c', 'd', 3, 0, 0, 0, 7, 8, 9, 0, 'e', 'f', 'g', 'h', 2, 0, 0, 0, 5, 6};
    EXPECT_TRUE(out.bytes() == expected);
    EXPECT_EQ(rs.file_position, expected.size());
    ASSERT_EQ(rs.index_count, 2u);
    EXPECT_EQ(std::string(rs.index[0].id, 4), "abcd");
    EXPECT_EQ(rs.index[0].flags, 0x10u);
    EXPECT_EQ(rs.index[0].offset, 0u);
    EXPECT_EQ(rs.index[0].size, 3u);
    EXPECT_EQ(std::string(rs.index[1].id, 4), "efgh");
    EXPECT_EQ(rs.index[1].offset, 12u) << "the pad byte counts in the next offset";
    EXPECT_EQ(rs.index[1].size, 2u);
    EXPECT_EQ(rs.largest_chunk, 3u);

    std::free(rs.index);
    rs.index = nullptr;
    rs.index_count = rs.index_capacity = 0;
    rs.error = recorder_ok;
}

}  // namespace
