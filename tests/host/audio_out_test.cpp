// What becomes of a WAV file that cannot be made or written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/audio_out.h"

namespace {

TEST(WavFileStatusTest, OpenAndWriteErrorsAreKept) {
    struct Case {
        std::string path;
        int open_error, write_error;
    };
    const Case cases[] = {
        {::testing::TempDir() + "amour_status.wav", 0, 0},
        {"/nonexistent-dir/x.wav", ENOENT, 0},
        {"/dev/full", 0, ENOSPC},
    };
    const std::vector<int16_t> second(22050, 7);
    for (const Case& c : cases) {
        {
            WavFileOut out(c.path);
            EXPECT_EQ(out.is_open(), c.open_error == 0) << c.path;
            EXPECT_EQ(wav_file_status().open_error, c.open_error) << c.path;
            out.play(second.data(), second.size());
            out.play(second.data(), 100);
        }
        const WavFileStatus status = wav_file_status();
        EXPECT_TRUE(status.made) << c.path;
        EXPECT_EQ(status.write_error, c.write_error) << c.path;
    }
}

uint32_t u32_at(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// A pipe cannot be sought back: its WAV says "size unknown" and holds every
// sample written, with no patch in between.
TEST(WavFileOutTest, APipeGetsAStreamingWav) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    {
        WavFileOut out("/proc/self/fd/" + std::to_string(ends[1]));
        ASSERT_TRUE(out.is_open());
        EXPECT_TRUE(out.streaming());
        EXPECT_TRUE(out.same_output_as(ends[1]));
        const std::vector<int16_t> second(22050, 0x0102);
        out.play(second.data(), 1000);
        out.play(second.data(), second.size());  // a second: a regular file would be patched now
    }
    EXPECT_EQ(wav_file_status().write_error, 0);
    std::vector<uint8_t> got(44 + 2 * 23050 + 1);
    const ssize_t n = read(ends[0], got.data(), got.size());
    close(ends[0]);
    close(ends[1]);
    ASSERT_EQ(n, 44 + 2 * 23050);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data()), 4), "RIFF");
    EXPECT_EQ(u32_at(&got[4]), WavFileOut::kStreamingSize);
    EXPECT_EQ(u32_at(&got[40]), WavFileOut::kStreamingSize);
    EXPECT_EQ(got[44], 0x02);
    EXPECT_EQ(got.back(), 0) << "bytes beyond the samples";
}

// A file that another program holds locked is neither taken nor emptied; a
// FIFO that no program reads is refused at once instead of waited on.
TEST(WavFileOutTest, ALockedFileAndAFifoWithoutReaderAreRefused) {
    const std::string locked = ::testing::TempDir() + "amour_locked.wav";
    {
        std::FILE* f = std::fopen(locked.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("kept", f);
        std::fclose(f);
    }
    const int holder = open(locked.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    {
        WavFileOut out(locked);
        EXPECT_FALSE(out.is_open());
        ASSERT_NE(wav_file_status().refused, nullptr);
    }
    close(holder);
    struct stat st;
    ASSERT_EQ(stat(locked.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4) << "the locked file was emptied";

    const std::string fifo = ::testing::TempDir() + "amour_fifo.wav";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WavFileOut out(fifo);
    EXPECT_FALSE(out.is_open());
    EXPECT_EQ(wav_file_status().open_error, ENXIO);
    unlink(fifo.c_str());
    unlink(locked.c_str());
}

// ---- the queues before the host device, and the WAV file ------------------------

TEST(CardOutput, QueueKeepsTheNewestSamplesAndPadsWithSilence) {
    BoundedSampleQueue q(5);
    const int16_t in[] = {1, 2, 3, 4, 5, 6, 7};
    q.push(in, 3);
    q.push(in + 3, 4);  // 1 and 2 are dropped
    EXPECT_EQ(q.size(), 5u);
    int16_t out[8];
    q.pop(out, 2);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 4);
    q.push(in, 7);  // more than the capacity at once: the last five
    q.pop(out, 8);
    const int16_t expected[] = {3, 4, 5, 6, 7, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(q.size(), 0u);
}

TEST(CardOutput, HostQueueShrinksWhenTheDeviceBufferGrows) {
    // Whatever buffer the device takes, card flush + queue + buffer stay
    // within 60 ms (1323 samples) as long as the buffer itself allows it.
    struct Case {
        size_t device, capacity;
    };
    for (const Case c : {Case{128, 882}, Case{256, 882}, Case{512, 683}, Case{1024, 171}, Case{2048, 64}}) {
        EXPECT_EQ(HostAudioOut::queue_capacity(c.device), c.capacity) << c.device;
    }
    BoundedSampleQueue q(8);
    const int16_t in[] = {1, 2, 3, 4, 5, 6};
    q.push(in, 6);
    q.set_capacity(2);
    int16_t out[3];
    q.pop(out, 3);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 6);
    EXPECT_EQ(out[2], 0);
}

TEST(CardOutput, WavFileHasItsSizesAlsoBeforeItIsClosed) {
    const std::string path = ::testing::TempDir() + "amour_card_out.wav";
    auto size_fields = [&](uint32_t* riff, uint32_t* data, long* length) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        uint8_t h[44];
        ASSERT_EQ(std::fread(h, 1, 44, f), 44u);
        *riff = h[4] | h[5] << 8 | h[6] << 16 | static_cast<uint32_t>(h[7]) << 24;
        *data = h[40] | h[41] << 8 | h[42] << 16 | static_cast<uint32_t>(h[43]) << 24;
        std::fseek(f, 0, SEEK_END);
        *length = std::ftell(f);
        std::fclose(f);
    };
    WavFileOut out(path);
    ASSERT_TRUE(out.is_open());
    std::vector<int16_t> second(22050, 3);
    out.play(second.data(), second.size());  // one second: the header is brought up to date
    uint32_t riff = 0, data = 0;
    long length = 0;
    size_fields(&riff, &data, &length);
    EXPECT_EQ(data, 44100u);
    EXPECT_EQ(riff, 36u + 44100u);
    EXPECT_EQ(length, 44 + 44100);
    out.play(second.data(), 10);
    out.close();
    size_fields(&riff, &data, &length);
    EXPECT_EQ(data, 44120u);
    EXPECT_EQ(length, 44 + 44120);
}

TEST(PrimedSampleQueue, PlaysOnlyOnceFilledToItsPrimeAndAgainAfterRunningDry) {
    PrimedSampleQueue q(16, 6);
    const int16_t in[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    int16_t out[4];
    auto pop4 = [&] {
        q.pop(out, 4);
        return std::vector<int16_t>(out, out + 4);
    };
    q.push(in, 4);
    EXPECT_EQ(pop4(), (std::vector<int16_t>{0, 0, 0, 0}));  // priming: nothing taken
    EXPECT_EQ(q.size(), 4u);
    q.push(in + 4, 2);
    EXPECT_EQ(pop4(), (std::vector<int16_t>{1, 2, 3, 4}));
    EXPECT_TRUE(q.playing());
    EXPECT_EQ(pop4(), (std::vector<int16_t>{5, 6, 0, 0}));  // ran dry
    EXPECT_FALSE(q.playing());
    q.push(in, 5);
    EXPECT_EQ(pop4(), (std::vector<int16_t>{0, 0, 0, 0}));  // below the prime again
    q.push(in + 5, 1);
    EXPECT_EQ(pop4(), (std::vector<int16_t>{1, 2, 3, 4}));
    EXPECT_EQ(q.gaps(), 1u);  // running dry once; priming is no gap
    EXPECT_EQ(q.invented(), 6u);  // the silence once sound had come: 2 where it ran dry, 4 priming again
    EXPECT_EQ(q.dropped(), 0u);
    q.push(in, 10);
    q.push(in, 10);  // 20 into a queue of 16 that held 2
    EXPECT_EQ(q.dropped(), 6u);
}

TEST(PrimedSampleQueue, HostQueuePrimesWithTwoDeviceBuffersAndACardFlush) {
    struct Case {
        size_t device, prime;
    };
    // Within the queue's capacity (882 for small device buffers).
    for (const Case c : {Case{64, 256}, Case{128, 384}, Case{256, 640}, Case{1024, 171}}) {
        EXPECT_EQ(HostAudioOut::queue_prime(c.device), c.prime) << c.device;
        EXPECT_LE(HostAudioOut::queue_prime(c.device), HostAudioOut::queue_capacity(c.device)) << c.device;
    }
}

}  // namespace
