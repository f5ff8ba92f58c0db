// The WAV loader on small fixture files: the formats it converts, the chunks
// it walks past, and every kind of file it refuses, with its status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "audio/wav.h"
#include "audio_test_support.h"

using namespace audio_test;

namespace {

// Builds small WAV files from a WavRecipe, loads them with load_wav and compares the decoded
// frames, the slot's fields, the returned status or the text on standard error with what is
// expected. A load gives either the index of a slot in the sample table, zero or above, or a
// negated status. The slot is then read through sample_slot, and free_sample gives it back. That
// table and the load hook are shared state, so a test that installs the hook clears it at its end,
// and id checks depend on which slots are already taken. Where a failure matters to callers
// further up, load_sound is tried on the same file, since it reports with its own set of statuses.
class WavTest : public NoCardAudioTest {};

// Copies the frames out of the slot, so the result stays valid after free_sample. The id must be
// that of a loaded sample; callers assert that it is not negative first, since a failed load
// returns a negated status that names no slot.
std::vector<int16_t> frames_of(int32_t id) {
    const SampleSlot& s = *sample_slot(id);
    return std::vector<int16_t>(s.data, s.data + s.frame_count);
}

// Eight-bit samples are centred on 0x80 and scaled by 256, so 0xFF becomes (255 - 128) * 256 =
// 32512 and never reaches 32767. In the 16-bit case the low byte comes first, and the set top bit
// makes 0x9234 negative, -28108.
TEST(WavDecode, EightBitIsUnsignedAndSixteenBitIsSignedLittleEndian) {
    const uint8_t b00[] = {0x00}, b80[] = {0x80}, bff[] = {0xFF};
    EXPECT_EQ(decode_pcm(b00, 8), -32768);
    EXPECT_EQ(decode_pcm(b80, 8), 0);
    EXPECT_EQ(decode_pcm(bff, 8), 32512);
    const uint8_t w[] = {0x34, 0x92};
    EXPECT_EQ(decode_pcm(w, 16), static_cast<int16_t>(0x9234));
}

TEST_F(WavTest, EightBitMonoAtHalfTheMixRate) {
    WavRecipe spec;
    spec.bits = 8;
    spec.rate = 11025;
    spec.frames.assign(11025, 0x80);
    spec.frames[0] = 0x00;
    spec.frames[1] = 0xFF;
    const int32_t id = load_wav(write_wav("mono8.wav", spec).c_str());
    ASSERT_EQ(id, 0);
    const SampleSlot& s = *sample_slot(id);
    EXPECT_EQ(s.frame_count, 11025u);
    // The step is 16.16 fixed point, where 0x10000 advances one source frame per mixed frame.
    // 11025 / 22050 is one half, hence 0x8000.
    EXPECT_EQ(s.unity_step, 0x8000u);
    EXPECT_EQ(s.rate, 11025u);
    EXPECT_EQ(s.bits, 8u);
    EXPECT_EQ(s.data[0], -32768);
    EXPECT_EQ(s.data[1], 32512);
    EXPECT_EQ(s.data[2], 0);
}

TEST_F(WavTest, StereoFramesAverageTowardZero) {
    WavRecipe spec;
    spec.channels = 2;
    // Each pair is one left and right frame. The sums are odd where rounding matters: (1 - 2) / 2
    // gives 0 and (-3 + 0) / 2 gives -1, where an arithmetic shift would give -1 and -2. The pair
    // of 32767s needs a sum wider than 16 bits.
    spec.frames = pcm16({1, -2, -3, 0, 32767, 32767, -32768, -32767});
    const int32_t id = load_wav(write_wav("stereo16.wav", spec).c_str());
    ASSERT_GE(id, 0);
    EXPECT_EQ(frames_of(id), (std::vector<int16_t>{0, -1, 32767, -32767}));

    WavRecipe eight;
    eight.channels = 2;
    eight.bits = 8;
    // Samples are widened to 16 bits before they are averaged: 0x81 is 256 and 0x80 is 0, so the
    // second frame is 128.
    eight.frames = {0x00, 0xFF, 0x81, 0x80};
    const int32_t id8 = load_wav(write_wav("stereo8.wav", eight).c_str());
    ASSERT_GE(id8, 0);
    EXPECT_EQ(frames_of(id8), (std::vector<int16_t>{(-32768 + 32512) / 2, 128}));
}

// RIFF chunks start on even offsets, so a chunk of odd size is followed by one byte its size field
// does not count: 27 bytes take up 28. A loader that missed the pad byte would look for the next
// chunk header one byte early and not find the data.
TEST_F(WavTest, ChunksBeforeTheDataAreSkippedWithTheirPadByte) {
    struct Case {
        const char* name;
        uint32_t fmt_extra;
        const char* extra_chunk;
        uint32_t extra_size;
    };
    const Case cases[] = {
        {"odd LIST chunk", 0, "LIST", 27},
        {"even chunk", 0, "fact", 4},
        {"18-byte fmt", 2, "", 0},
        {"odd fmt", 3, "LIST", 1},
    };
    for (const Case& c : cases) {
        WavRecipe spec;
        spec.fmt_extra = c.fmt_extra;
        spec.chunk_before_data = c.extra_chunk;
        spec.extra_chunk_size = c.extra_size;
        spec.frames = pcm16({-7, 8, 9});
        const int32_t id = load_wav(write_wav("chunks.wav", spec).c_str());
        ASSERT_GE(id, 0) << c.name;
        EXPECT_EQ(frames_of(id), (std::vector<int16_t>{-7, 8, 9})) << c.name;
        free_sample(id);
    }
}

// A size that claims more than the file holds loads what is there and is
// said on standard error, except the "unknown" size of a streamed file.
TEST_F(WavTest, ADataSizeBeyondTheFileCountsOnlyTheFramesPresent) {
    std::vector<int16_t> values;
    for (int i = 0; i < 200; ++i) values.push_back(static_cast<int16_t>(i + 1));
    struct Case {
        const char* name;
        // Wider than the 32-bit field in the file, so that 0xFFFFFFFF stays a positive number
        // here.
        int64_t declared;
        size_t frames;        // loaded
        uint64_t missing;     // bytes of sound said to be missing; 0: nothing said
    };
    // The file holds 200 frames of two bytes, 400 bytes. Declaring 600 leaves 200 missing, and
    // declaring 401 leaves one. Declaring 20 is honoured as it stands: ten frames load and the
    // rest of the file is ignored without a message.
    const Case cases[] = {
        {"300 frames declared", 600, 200, 200},
        {"a partial last frame present", 401, 200, 1},
        {"16 MiB - 2 declared", (16 << 20) - 2, 200, (16 << 20) - 2 - 400},
        {"2 GB declared", 0x7FFFFFFF, 200, 0x7FFFFFFF - 400},
        {"unknown size of a streamed file", 0xFFFFFFFF, 200, 0},
        {"fewer bytes declared than present", 20, 10, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        WavRecipe spec;
        spec.frames = pcm16(values);
        spec.declared_data = c.declared;
        const std::string path = write_wav("claims" + std::to_string(n++) + ".wav", spec);
        // Only the load is captured, and the capture ends before an assertion can leave the test.
        testing::internal::CaptureStderr();
        const int32_t id = load_wav(path.c_str());
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_GE(id, 0) << c.name;
        const std::vector<int16_t> got = frames_of(id);
        EXPECT_EQ(got, std::vector<int16_t>(values.begin(), values.begin() + c.frames)) << c.name;
        EXPECT_EQ(said, c.missing == 0 ? std::string()
                                       : "amour: " + path + ": truncated (" + std::to_string(c.missing) +
                                             " bytes of sound missing); playing what it holds\n")
            << c.name;
        free_sample(id);
    }
}

TEST_F(WavTest, AFileHoldingMoreThanTheLimitIsOutOfMemory) {
    WavRecipe spec;
    spec.frames = pcm16({1, 2});
    // With the size given as unknown, the length of the file alone decides how much sound there
    // is.
    spec.declared_data = 0xFFFFFFFF;
    const std::string path = write_wav("large.wav", spec);
    // The header takes 44 bytes: 12 for RIFF and WAVE, 24 for the fmt chunk and 8 for the data
    // chunk's header. Two more bytes than the limit make exactly one 16-bit frame too many.
    ASSERT_EQ(truncate(path.c_str(), 44 + kMaxSampleBytes + 2), 0);  // sparse: zeros past the frames
    EXPECT_EQ(load_wav(path.c_str()), -audio_out_of_memory);
    ASSERT_EQ(truncate(path.c_str(), 44 + kMaxSampleBytes), 0);  // exactly the limit
    const int32_t id = load_wav(path.c_str());
    ASSERT_GE(id, 0);
    EXPECT_EQ(sample_slot(id)->frame_count, kMaxSampleBytes / 2);
}

// The hook is a plain function without arguments, so its count has to live outside the test.
int hook_calls = 0;
void count_hook() { ++hook_calls; }

TEST_F(WavTest, LoadHookRunsAfterEveryChunkRead) {
    WavRecipe spec;
    spec.frames = pcm16(std::vector<int16_t>(300, 5));
    const std::string path = write_wav("hook.wav", spec);
    set_wav_load_hook(count_hook);
    hook_calls = 0;
    ASSERT_GE(load_wav(path.c_str()), 0);
    EXPECT_EQ(hook_calls, 3);  // 128 + 128 + 44 frames
    // Reading by the declared size would take four chunks, 128 * 3 + 116, so a count of three
    // shows that the frames present set the number of reads.
    spec.declared_data = 1000;  // 500 frames declared, 300 present: those are read
    hook_calls = 0;
    ASSERT_GE(load_wav(write_wav("hook_short.wav", spec).c_str()), 0);
    EXPECT_EQ(hook_calls, 3);
    set_wav_load_hook(nullptr);
}

// The slot stores the rate actually used, not the zero from the header, and the step is then
// exactly one source frame per mixed frame.
TEST_F(WavTest, RateZeroMeansTheMixRate) {
    WavRecipe spec;
    spec.rate = 0;
    spec.frames = pcm16({1});
    const int32_t id = load_wav(write_wav("rate0.wav", spec).c_str());
    ASSERT_GE(id, 0);
    EXPECT_EQ(sample_slot(id)->rate, 22050u);
    EXPECT_EQ(sample_slot(id)->unity_step, 0x10000u);
}

TEST_F(WavTest, RefusedFilesGiveTheirStatusAndKeepNothing) {
    struct Case {
        const char* name;
        WavRecipe spec;
        int32_t wav_result;
        int32_t sound_status;
    };
    // Starts from the same four-frame recipe and applies one change, so that a refusal can be put
    // down to that change.
    auto spec = [](auto change) {
        WavRecipe s;
        s.frames = pcm16({1, 2, 3, 4});
        change(s);
        return s;
    };
    // The 24-bit and three-channel rows resize the sound to 12 bytes, which is a whole number of
    // frames in both layouts (four of 3 bytes, two of 6), so a partial frame cannot be the cause.
    // The row without frames keeps one byte, half a 16-bit frame.
    const Case cases[] = {
        {"not RIFF", spec([](WavRecipe& s) { s.riff = "RIFX"; }), -audio_bad_format, sound_bad_file},
        {"compressed", spec([](WavRecipe& s) { s.format_tag = 2; }), -audio_bad_format, sound_bad_file},
        {"24-bit", spec([](WavRecipe& s) { s.bits = 24; s.frames.resize(12); }), -audio_bad_format, sound_bad_file},
        {"three channels", spec([](WavRecipe& s) { s.channels = 3; s.frames.resize(12); }), -audio_bad_format, sound_bad_file},
        {"no frames", spec([](WavRecipe& s) { s.frames.resize(1); }), -audio_bad_format, sound_bad_file},
        {"no data chunk", spec([](WavRecipe& s) { s.chunk_before_data = "LIST"; s.extra_chunk_size = 10; s.data_chunk = false; }), -audio_bad_format, sound_bad_file},
    };
    for (const Case& c : cases) {
        const std::string path = write_wav("refused.wav", c.spec);
        EXPECT_EQ(load_wav(path.c_str()), c.wav_result) << c.name;
        EXPECT_EQ(load_sound(path.c_str()), -c.sound_status) << c.name;
        // Looks through the whole table after both loaders have failed, as a slot claimed before
        // the refusal would otherwise stay taken.
        for (int32_t id = 0; id < kSampleSlots; ++id) ASSERT_EQ(sample_slot(id)->data, nullptr) << c.name;
    }
}

TEST_F(WavTest, DataBeforeFmtIsNeverFormatted) {
    std::vector<uint8_t> bytes;
    put_tag(bytes, "RIFF");
    put32(bytes, 0);
    put_tag(bytes, "WAVE");
    put_tag(bytes, "data");
    put32(bytes, 2);
    put16(bytes, 1);
    // This is a complete WAV file; only its bytes 12 to 35, the fmt header and its 16-byte body,
    // are appended below.
    const std::vector<uint8_t> fmt = wav_bytes(WavRecipe{});
    bytes.insert(bytes.end(), fmt.begin() + 12, fmt.begin() + 36);  // a valid fmt chunk, too late
    EXPECT_EQ(load_wav(write_file("late_fmt.wav", bytes).c_str()), -audio_bad_format);
}

TEST_F(WavTest, WhatIsNoRegularFileCannotBeOpenedAndIsReportedOnce) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/amour-wav-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ASSERT_EQ(mkfifo((dir + "/fifo.wav").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "/folder.wav").c_str(), 0700), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir + "/zero.wav").c_str()), 0);
    // The relative target is resolved in the link's own directory, so the link points to itself.
    ASSERT_EQ(symlink("loop.wav", (dir + "/loop.wav").c_str()), 0);
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"missing.wav", "No such file or directory"},
        {"fifo.wav", "not a regular file"},  // waits for no writer
        {"folder.wav", "a directory"},
        {"zero.wav", "not a regular file"},  // never reads without end
        {"loop.wav", "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name;
        // One capture spans both loads, and the expected text holds a single message: the second
        // failure on the same path adds nothing.
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_wav(path.c_str()), -audio_cannot_open) << c.name;
        EXPECT_EQ(load_sound(path.c_str()), -sound_cannot_open) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "amour: " + path + ": cannot open (" + c.reason + "); playing without it\n");
    }
    // Removes the symbolic links themselves, not what they point to.
    std::filesystem::remove_all(dir);

    WavRecipe spec;
    spec.format_tag = 2;
    spec.frames = pcm16({1, 2});
    const std::string path = write_wav("reported.wav", spec);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_wav(path.c_str()), -audio_bad_format);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "amour: " + path + ": cannot read (not a PCM WAV file of 8 or 16 bits); playing without it\n");
}

TEST_F(WavTest, FullTableFailsBeforeOpeningTheFile) {
    WavRecipe spec;
    spec.frames = pcm16({1});
    const std::string path = write_wav("fill.wav", spec);
    // Slots are handed out in ascending order, so each id equals the loop counter until the table
    // is full.
    for (int32_t i = 0; i < kSampleSlots; ++i) ASSERT_EQ(load_wav(path.c_str()), i);
    // A name that does not exist would give -1 if it were opened.
    EXPECT_EQ(load_wav(temp_path("does_not_exist.wav").c_str()), -audio_table_full);
    EXPECT_EQ(load_sound(path.c_str()), -sound_no_room);
    // Frees a slot in the middle, so the next load must search for the gap instead of continuing
    // after the last id.
    free_sample(7);
    EXPECT_EQ(load_wav(path.c_str()), 7);  // the lowest free slot
}

}  // namespace
