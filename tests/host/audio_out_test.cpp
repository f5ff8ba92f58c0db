// What becomes of a WAV file that cannot be made or written.
#include <gtest/gtest.h>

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
