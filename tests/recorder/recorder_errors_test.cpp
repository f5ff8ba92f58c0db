// Failures of a recording: each ends it with the first error kept, and leaves
// a file that is complete (memory, size limit) or cut off as written (disk).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "recorder_fixture.h"

namespace {

using namespace rec_test;

int allocation_calls = 0;
int failing_allocation = 0;  // 1-based; 0 = none fails
void* counting_reallocate(void* block, std::size_t bytes) {
    if (++allocation_calls == failing_allocation) return nullptr;
    return std::realloc(block, bytes);
}

int open_calls = 0;
std::unique_ptr<RecordingFile> refuse_to_open(const char*, const char** why) {
    ++open_calls;
    *why = "Permission denied";
    return nullptr;
}
std::unique_ptr<RecordingFile> counting_open(const char* name, const char** why) {
    ++open_calls;
    return open_for_writing(name, why);
}


class RecorderErrorTest : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        limited_disk = &disk_;
        allocation_calls = failing_allocation = open_calls = 0;
    }
    void TearDown() override {
        RecorderTest::TearDown();
        limited_disk = nullptr;
    }
    // The show must survive presenting after a failed start: the capture hook
    // must not be left behind over released buffers.
    void expect_nothing_active() {
        show(gradient(1), palette_with(1));
        step();
        EXPECT_EQ(recorder().frames(), 0u);
        EXPECT_FALSE(quit_requested.load());
    }
    LimitedDisk disk_;
};

TEST_F(RecorderErrorTest, DiskFillingUpKeepsTheFramesThatReachedItWithHeaderAndIndex) {
    disk_.capacity = 250000;
    services_.open_file = open_on_limited_disk;
    ASSERT_EQ(start(), recorder_ok);
    const Bytes first = noise(1, 60);  // a frame of about 85 KB
    const int passes = run(50, [&](int pass) { show(pass == 0 ? first : noise(2 + pass, 60), palette_with(0)); });
    EXPECT_LT(passes, 50);
    EXPECT_TRUE(quit_requested.load());
    EXPECT_EQ(recorder().error(), recorder_write_error);
    EXPECT_TRUE(disk_.closed);
    EXPECT_LE(disk_.data.size(), disk_.capacity);
    // The header is patched in place and the index follows the last whole
    // frame, over the one the disk cut off; the file is cut after it.
    const Bytes& file = disk_.data;
    const AviLayout layout = expect_complete_file(file, 2);
    ZmbvDecoder decoder;
    std::string why;
    ASSERT_TRUE(decoder.decode(chunk_data(file, layout.chunks[0]), &why)) << why;
    EXPECT_TRUE(decoder.frame() == expected_rgb(first, palette_with(0)));
}

TEST_F(RecorderErrorTest, DiskTooFullForTheIndexKeepsTheFramesWithTheirHeader) {
    services_.open_file = open_on_limited_disk;
    auto scene = [](int pass) { show(noise(1 + static_cast<uint32_t>(pass), 60), palette_with(0)); };
    // The first frame alone, to learn where it ends; then a disk with room
    // for it and less than an index.
    recorder().set_limits(1, 0);
    ASSERT_EQ(start(), recorder_ok);
    run(1, scene);
    const size_t first_end = walk_avi(disk_.data).movi_end;
    quit_requested.store(0);
    disk_ = LimitedDisk{};
    disk_.capacity = first_end + 20;
    forget_recorder();
    ASSERT_EQ(start(), recorder_ok);
    run(50, scene);
    EXPECT_EQ(recorder().error(), recorder_write_error);
    const Bytes& file = disk_.data;
    EXPECT_EQ(get_u32(file, 4), file.size() - 8);
    const AviLayout layout = walk_avi(file);
    EXPECT_FALSE(layout.has_index);
    ASSERT_EQ(layout.chunks.size(), 2u);
    EXPECT_EQ(layout.movi_end, file.size());
    EXPECT_EQ(get_u32(file, 44), 0x100u) << "the header says there is no index";
    EXPECT_EQ(get_u32(file, 48), 1u) << "frames";
    EXPECT_EQ(get_u32(file, 264), 315u) << "samples";
    EXPECT_EQ(get_u32(file, 318), layout.movi_end - 322);
}

TEST_F(RecorderErrorTest, HeaderThatCannotBeWrittenFailsTheStart) {
    disk_.capacity = 100;
    services_.open_file = open_on_limited_disk;
    EXPECT_EQ(start(), recorder_write_error);
    EXPECT_EQ(recorder().error(), recorder_write_error);
    EXPECT_TRUE(disk_.closed);
    expect_nothing_active();
}

TEST_F(RecorderErrorTest, SizeLimitClosesACompleteFile) {
    services_.size_limit = 60000;
    ASSERT_EQ(start(), recorder_ok);
    const int passes = run(50, [](int pass) { show(noise(10 + pass, 30), palette_with(0)); });
    EXPECT_TRUE(quit_requested.load());
    EXPECT_EQ(recorder().error(), recorder_size_limit);
    const Bytes file = read_file(path_);
    const AviLayout layout = expect_complete_file(file, recorder().frames());
    EXPECT_EQ(passes, static_cast<int>(recorder().frames()) + 1) << "the failing step writes nothing";
    ASSERT_GE(layout.chunks.size(), 4u);
    // Every frame began below the limit; the one after the limit was not written.
    EXPECT_LE(layout.chunks[layout.chunks.size() - 2].position, 60000u);
    EXPECT_GT(layout.movi_end, 60000u);
}

TEST_F(RecorderErrorTest, FailureWhileFinishingIsAWriteError) {
    struct Case {
        const char* name;
        bool size_limit;   // the recording ends at the size limit (code 4 saved)
        bool disk_breaks;  // seeks and writes fail from the finish on
        bool close_fails;
    };
    const Case cases[] = {
        {"disk gone at a normal finish", false, true, false},
        {"disk gone after the size limit", true, true, false},
        {"close fails", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quit_requested.store(0);
        disk_ = LimitedDisk{};
        // With the limit just past the header, the second frame reaches it.
        services_.size_limit = c.size_limit ? kHeaderBytes : kDefaultSizeLimit;
        services_.open_file = open_on_limited_disk;
        forget_recorder();
        ASSERT_EQ(start(), recorder_ok);
        run(1, [](int pass) { show(gradient(pass), palette_with(0)); });
        disk_.broken = c.disk_breaks;
        disk_.close_fails = c.close_fails;
        if (c.size_limit) {
            run(1, [](int) {});
            EXPECT_TRUE(quit_requested.load());
        } else {
            recorder().finish();
        }
        EXPECT_TRUE(disk_.closed);
        EXPECT_EQ(recorder().error(), recorder_write_error);
    }
}

// The allocations that a start makes with the current number of jobs.
int allocations_of_a_start(Recorder& recorder, const std::function<RecorderError()>& start) {
    allocation_calls = 0;
    failing_allocation = 0;
    EXPECT_EQ(start(), recorder_ok);
    const int count = allocation_calls;
    recorder.finish();
    return count;
}

TEST_F(RecorderErrorTest, IndexThatCannotGrowEndsWithTheEntriesGathered) {
    Bytes first_file;
    for (uint32_t jobs : {1u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "jobs " << jobs);
        services_.jobs = jobs;
        services_.reallocate = counting_reallocate;
        forget_recorder();
        quit_requested.store(0);
        const int at_start = allocations_of_a_start(recorder(), [this] { return start(); });
        // The start's buffers, the first 4096 entries, then the next 4096.
        failing_allocation = at_start + 2;
        allocation_calls = 0;
        ASSERT_EQ(start(), recorder_ok);
        show(gradient(0), palette_with(0));
        const int passes = run(3000, [](int) {});
        if (jobs == 1) {
            EXPECT_EQ(passes, 2049);
        }
        EXPECT_TRUE(quit_requested.load());
        EXPECT_EQ(recorder().error(), recorder_out_of_memory);
        EXPECT_EQ(recorder().frames(), 2049u);
        const Bytes file = read_file(path_);
        const AviLayout layout = walk_avi(file);
        ASSERT_TRUE(layout.has_index);
        ASSERT_EQ(layout.index.size(), 4096u);
        for (size_t i = 0; i < layout.index.size(); ++i) {
            EXPECT_EQ(layout.index[i].id, layout.chunks.at(i).id) << i;
            EXPECT_EQ(layout.index[i].offset, layout.chunks.at(i).position - kMoviBase) << i;
        }
        EXPECT_EQ(get_u32(file, 4), file.size() - 8);
        EXPECT_EQ(get_u32(file, 318), layout.movi_end - 322);
        if (first_file.empty()) {
            first_file = file;
        } else {
            EXPECT_TRUE(file == first_file) << "the pool completes the file as the show's thread does";
        }
    }
}

// Every buffer of the recorder and of its encoder pool: when one cannot be
// had, the start fails with nothing created and nothing left running.
TEST_F(RecorderErrorTest, OutOfMemoryAtStartCreatesNoFile) {
    services_.open_file = counting_open;
    services_.reallocate = counting_reallocate;
    for (uint32_t jobs : {1u, 4u}) {
        services_.jobs = jobs;
        forget_recorder();
        const int at_start = allocations_of_a_start(recorder(), [this] { return start(); });
        EXPECT_GE(at_start, jobs == 1 ? 7 : 7 + 1 + 5 + 3 * 4 + 65 + 64) << "jobs " << jobs;
        for (int n = 1; n <= at_start; ++n) {
            SCOPED_TRACE(::testing::Message() << "jobs " << jobs << ", allocation " << n);
            allocation_calls = open_calls = 0;
            failing_allocation = n;
            EXPECT_EQ(start(), recorder_out_of_memory);
            EXPECT_EQ(recorder().error(), recorder_out_of_memory);
            EXPECT_EQ(open_calls, 0);
            expect_nothing_active();
        }
        failing_allocation = 0;
        EXPECT_EQ(start(), recorder_ok) << "a later start works";
        recorder().finish();
    }
}

TEST_F(RecorderErrorTest, FileThatCannotBeCreatedIsNamedWithItsReason) {
    services_.open_file = refuse_to_open;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start(), recorder_cannot_create);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "amour: " + path_ + ": Permission denied\n");
    EXPECT_EQ(recorder().error(), recorder_cannot_create);
    EXPECT_EQ(open_calls, 1);
    expect_nothing_active();
}

TEST_F(RecorderErrorTest, FullDiskIsNamedWithItsReason) {
    disk_.capacity = 100000;
    services_.open_file = open_on_limited_disk;
    ASSERT_EQ(start(), recorder_ok);
    ::testing::internal::CaptureStderr();
    run(50, [&](int pass) { show(noise(1 + static_cast<uint32_t>(pass), 60), palette_with(0)); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "amour: " + path_ + ": No space left on device\n");
}

}  // namespace
