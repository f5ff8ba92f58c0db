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
std::FILE* refuse_to_open(const char*, const char*) {
    ++open_calls;
    return nullptr;
}
std::FILE* counting_open(const char* name, const char* mode) {
    ++open_calls;
    return std::fopen(name, mode);
}

bool contains(const Bytes& data, const char* text) {
    const std::string needle(text);
    return std::search(data.begin(), data.end(), needle.begin(), needle.end()) != data.end();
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
    static void expect_nothing_active() {
        show(gradient(1), palette_with(1));
        recorder_step();
        EXPECT_EQ(recorded_frames(), 0u);
        EXPECT_FALSE(quit_requested.load());
    }
    LimitedDisk disk_;
};

TEST_F(RecorderErrorTest, DiskFillingUpEndsTheRecordingWithoutIndex) {
    disk_.capacity = 150000;
    recorder_set_file_opener(open_on_limited_disk);
    ASSERT_EQ(start(), recorder_ok);
    const Bytes first = noise(1, 60);  // a frame of about 85 KB
    const int passes = run(50, [&](int pass) { show(pass == 0 ? first : noise(2 + pass, 60), palette_with(0)); });
    EXPECT_LT(passes, 50);
    EXPECT_TRUE(quit_requested.load());
    EXPECT_EQ(recorder_error(), recorder_write_error);
    EXPECT_TRUE(disk_.closed);
    EXPECT_LE(disk_.data.size(), disk_.capacity);
    EXPECT_FALSE(contains(disk_.data, "idx1"));
    expect_header(disk_.data, PatchedFields{});  // nothing patched at the end
    // What was written before the failure is intact.
    const AviLayout layout = walk_avi(disk_.data);
    ASSERT_GE(layout.chunks.size(), 2u);
    EXPECT_EQ(layout.chunks[0].id, "00dc");
    EXPECT_EQ(layout.chunks[1].id, "01wb");
    ZmbvDecoder decoder;
    std::string why;
    ASSERT_TRUE(decoder.decode(chunk_data(disk_.data, layout.chunks[0]), &why)) << why;
    EXPECT_TRUE(decoder.frame() == expected_rgb(first, palette_with(0)));
}

TEST_F(RecorderErrorTest, HeaderThatCannotBeWrittenFailsTheStart) {
    disk_.capacity = 100;
    recorder_set_file_opener(open_on_limited_disk);
    EXPECT_EQ(start(), recorder_write_error);
    EXPECT_EQ(recorder_error(), recorder_write_error);
    EXPECT_TRUE(disk_.closed);
    expect_nothing_active();
}

TEST_F(RecorderErrorTest, SizeLimitClosesACompleteFile) {
    recorder_set_size_limit(60000);
    ASSERT_EQ(start(), recorder_ok);
    const int passes = run(50, [](int pass) { show(noise(10 + pass, 30), palette_with(0)); });
    EXPECT_TRUE(quit_requested.load());
    EXPECT_EQ(recorder_error(), recorder_size_limit);
    const Bytes file = read_file(path_);
    const AviLayout layout = expect_complete_file(file, recorded_frames());
    EXPECT_EQ(passes, static_cast<int>(recorded_frames()) + 1) << "the failing step writes nothing";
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
        recorder_set_size_limit(0);
        recorder_set_file_opener(open_on_limited_disk);
        ASSERT_EQ(start(), recorder_ok);
        run(2, [](int pass) { show(gradient(pass), palette_with(0)); });
        disk_.broken = c.disk_breaks;
        disk_.close_fails = c.close_fails;
        if (c.size_limit) {
            recorder_set_size_limit(1);
            run(1, [](int) {});
            EXPECT_TRUE(quit_requested.load());
        } else {
            recorder_finish();
        }
        EXPECT_TRUE(disk_.closed);
        EXPECT_EQ(recorder_error(), recorder_write_error);
    }
}

// The allocations that a start makes with the current number of jobs.
int allocations_of_a_start(const std::function<RecorderError()>& start) {
    allocation_calls = 0;
    failing_allocation = 0;
    recorder_set_reallocator(counting_reallocate);
    EXPECT_EQ(start(), recorder_ok);
    const int count = allocation_calls;
    recorder_finish();
    return count;
}

TEST_F(RecorderErrorTest, IndexThatCannotGrowEndsWithTheEntriesGathered) {
    Bytes first_file;
    for (uint32_t jobs : {1u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "jobs " << jobs);
        set_recording_jobs(jobs);
        quit_requested.store(0);
        const int at_start = allocations_of_a_start([this] { return start(); });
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
        EXPECT_EQ(recorder_error(), recorder_out_of_memory);
        EXPECT_EQ(recorded_frames(), 2049u);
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
    recorder_set_file_opener(counting_open);
    for (uint32_t jobs : {1u, 4u}) {
        set_recording_jobs(jobs);
        const int at_start = allocations_of_a_start([this] { return start(); });
        EXPECT_GE(at_start, jobs == 1 ? 7 : 3 + 3 + 2 * 4 + 8 + 9) << "jobs " << jobs;
        for (int n = 1; n <= at_start; ++n) {
            SCOPED_TRACE(::testing::Message() << "jobs " << jobs << ", allocation " << n);
            allocation_calls = open_calls = 0;
            failing_allocation = n;
            EXPECT_EQ(start(), recorder_out_of_memory);
            EXPECT_EQ(recorder_error(), recorder_out_of_memory);
            EXPECT_EQ(open_calls, 0);
            expect_nothing_active();
        }
        failing_allocation = 0;
        EXPECT_EQ(start(), recorder_ok) << "a later start works";
        recorder_finish();
    }
}

TEST_F(RecorderErrorTest, FileThatCannotBeCreated) {
    recorder_set_file_opener(refuse_to_open);
    EXPECT_EQ(start(), recorder_cannot_create);
    EXPECT_EQ(recorder_error(), recorder_cannot_create);
    EXPECT_EQ(open_calls, 1);
    expect_nothing_active();
}

}  // namespace
