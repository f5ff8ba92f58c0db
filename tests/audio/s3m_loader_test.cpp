// Loading modules: header values, mode choice, orders, channels, sample
// conversion, pattern indexing, and every failure with its status.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/audio_test_support.h"
#include "audio/sound.h"
#include "s3m_fixture.h"

namespace {

using namespace music_test;

// Builds S3M modules in memory, loads them through a temporary file and checks what the loader
// left in the shared music_state(). Some tests change fields of an s3m::Module before writing it.
// Others patch or cut the written bytes, finding headers through the format's 16-byte paragraph
// pointers. Each load replaces the shared state, so a test reads its results before it loads
// again. Failures are checked twice: as the loader's own code and as the public status of
// music_load, which needs started audio. The last test covers the music calls while audio is not
// started.
class LoaderTest : public MusicTest {};

// The first instrument's sample data as the player holds it.
std::vector<uint8_t> loaded_sample(int index = 0) {
    const Instrument& inst = music_state().instruments[index];
    // An instrument without data gives an empty vector, so cases that expect no frames compare
    // like the rest. The copy also stays valid when a later load replaces the tables.
    if (inst.sample_data == nullptr) return {};
    return std::vector<uint8_t>(inst.sample_data, inst.sample_data + inst.length);
}

// Where instrument `i` keeps its header and its sample data in module bytes.
size_t instrument_header(const std::vector<uint8_t>& bytes, int i) {
    // The order count is a little-endian word at byte 32. The instrument pointers follow the 96
    // bytes of header and channel settings and the orders, two bytes each, counted in units of 16
    // bytes. With 2 orders, instrument 1 has its pointer at 96 + 2 + 2 = 100, and a pointer of
    // 0x0010 means byte 256.
    uint16_t orders = static_cast<uint16_t>(bytes[32] | (bytes[33] << 8));
    size_t at = 96 + orders + 2 * i;
    return static_cast<size_t>(bytes[at] | (bytes[at + 1] << 8)) * 16;
}

size_t sample_data_offset(const std::vector<uint8_t>& bytes, int i = 0) {
    const size_t header = instrument_header(bytes, i);
    // The 24-bit paragraph number has its high byte first, at 13, then its low and middle bytes at
    // 14 and 15. Bytes 01 02 03 give 0x010302, times 16 is 0x103020.
    return ((static_cast<size_t>(bytes[header + 13]) << 16) | bytes[header + 14] | (bytes[header + 15] << 8)) * 16;
}

void expect_tables_empty() {
    const MusicState& s = music_state();
    EXPECT_EQ(s.module_loaded, 0);
    EXPECT_EQ(s.module_playing, 0);
    EXPECT_EQ(s.instrument_count, 0);
    EXPECT_EQ(s.pattern_count, 0);
    EXPECT_EQ(s.order_count, 0);
    EXPECT_EQ(s.channel_count, 0);
    // These loops walk the whole tables, not just up to the counts, because the counts are zero
    // here and would hide a pointer left behind.
    for (const Instrument& inst : s.instruments) EXPECT_EQ(inst.sample_data, nullptr);
    for (const Pattern& p : s.patterns) EXPECT_EQ(p.packed, nullptr);
}

TEST_F(LoaderTest, HeaderValuesAndSongStart) {
    s3m::Module m = basic_module(4);
    m.global_volume = 40;
    m.master_volume = 0x80 | 100;  // the stereo flag is dropped
    m.initial_speed = 3;
    m.initial_tempo = 150;
    // 254 is a marker to skip and 255 ends the song, so play must start at position 1, the first
    // entry that names a pattern.
    m.orders = {254, 0, 255};
    m.instruments.push_back(flat_instrument(200, 64));
    ASSERT_EQ(load(m), 0);
    const MusicState& s = music_state();
    EXPECT_EQ(s.speed, 3);
    EXPECT_EQ(s.tempo, 150);
    EXPECT_EQ(s.master_volume, 100);
    // The player holds global volume at twice the header's value: 40 becomes 80.
    EXPECT_EQ(s.global_volume, 80);
    EXPECT_EQ(s.order_count, 4);  // padded to an even count by the writer
    EXPECT_EQ(s.order_position, 1);
    EXPECT_EQ(s.module_loaded, 1);
    EXPECT_EQ(s.module_playing, 1);
    EXPECT_EQ(s.channel_count, 4);
    EXPECT_EQ(module_mode(), 1);
}

TEST_F(LoaderTest, OrderListWithoutPatternLoadsButDoesNotPlay) {
    s3m::Module m = basic_module();
    // Pattern 0 stands after the end marker 255, so the song never reaches it. The load still
    // succeeds; only module_playing stays 0, and rendering gives silence.
    m.orders = {254, 254, 255, 0};
    ASSERT_EQ(load(m), 0);
    EXPECT_EQ(music_state().module_loaded, 1);
    EXPECT_EQ(music_state().module_playing, 0);
    std::vector<int16_t> out = render(600);
    for (int16_t v : out) ASSERT_EQ(v, 0);
}

// A speed of 0 falls back to 6 in both modes, but 255 does so only for version 0x1320; 0x4050
// keeps it. Tempos of 32 and 31 become 125, while 33 is kept.
TEST_F(LoaderTest, SpeedAndTempoBytesPerMode) {
    struct Case {
        uint16_t version;
        uint8_t speed, tempo;
        int32_t want_speed, want_tempo;
    } cases[] = {
        {0x1320, 255, 32, 6, 125}, {0x4050, 255, 32, 255, 125}, {0x1320, 0, 33, 6, 33},
        {0x4050, 0, 255, 6, 255},  {0x1320, 254, 31, 254, 125},
    };
    for (const Case& c : cases) {
        s3m::Module m = basic_module(1, c.version);
        m.initial_speed = c.speed;
        m.initial_tempo = c.tempo;
        ASSERT_EQ(load(m), 0);
        EXPECT_EQ(music_state().speed, c.want_speed) << std::hex << c.version << " speed " << int(c.speed);
        EXPECT_EQ(music_state().tempo, c.want_tempo) << std::hex << c.version << " tempo " << int(c.tempo);
    }
}

// Override 0 lets the header decide, 1 and 2 force a mode, and 7 acts like 0. By header, 0x4050 is
// extended but 0x4100 and 0x5000 are not. Fast volume slides come from version 0x1300 or flag
// 0x40, and stay off in extended mode even when the flag is set.
TEST_F(LoaderTest, ModeChoice) {
    struct Case {
        int32_t override_mode;
        uint16_t version, flags;
        int32_t extended, fast;
    } cases[] = {
        {0, 0x1320, 0, 0, 0},    {0, 0x1300, 0, 0, 1},    {0, 0x1320, 0x40, 0, 1}, {0, 0x4100, 0, 0, 0},
        {0, 0x4050, 0x40, 1, 0}, {0, 0x5000, 0, 0, 0},    {1, 0x4050, 0x40, 0, 1}, {2, 0x1300, 0x40, 1, 0},
        {7, 0x4000, 0, 1, 0},
    };
    for (const Case& c : cases) {
        // The override must be in place before the load, which settles the mode. It outlasts the
        // module, so the fixture's TearDown puts it back to 0.
        set_module_mode(c.override_mode);
        s3m::Module m = basic_module(1, c.version);
        m.flags = c.flags;
        ASSERT_EQ(load(m), 0);
        const MusicState& s = music_state();
        EXPECT_EQ(s.extended_mode, c.extended) << std::hex << c.version << " override " << c.override_mode;
        EXPECT_EQ(s.fast_volume_slides, c.fast) << std::hex << c.version << " override " << c.override_mode;
        EXPECT_EQ(s.period_shift, c.extended ? 8 : 0);
        EXPECT_EQ(module_mode(), c.extended ? 2 : 1);
    }
}

TEST_F(LoaderTest, TwentyEnabledChannelsMapToSixteen) {
    s3m::Module m = basic_module(0);
    // 20 enabled sample channels spread over the 32, with disabled (255),
    // muted (bit 7) and FM (16..31) settings between them.
    int enabled = 0;
    // Channels 2, 5, ... 29 get a disabled or FM setting: 2 gets 18, 5 gets 255. Of the other 22,
    // the first 20 are enabled and the last two, 30 and 31, are muted.
    for (int c = 0; c < 32; ++c) {
        if (c % 3 == 2) {
            m.channel_settings[c] = c % 2 ? 255 : static_cast<uint8_t>(16 + c % 16);
        } else if (enabled < 20) {
            // The settings repeat after 16, so the 17th enabled channel has setting 0 again. The
            // map must therefore follow the order of the channels, not the value of the setting.
            m.channel_settings[c] = static_cast<uint8_t>(enabled % 16);
            ++enabled;
        } else {
            m.channel_settings[c] = static_cast<uint8_t>(0x80 | (c % 16));
        }
    }
    ASSERT_EQ(enabled, 20);
    ASSERT_EQ(load(m), 0);
    const MusicState& s = music_state();
    EXPECT_EQ(s.channel_count, 16);
    int next = 0;
    for (int c = 0; c < 32; ++c) {
        bool sample_channel = m.channel_settings[c] < 16;
        // Player channels are handed out in module order until 16 are taken. Module channel 22
        // gets the last one, 15; the enabled channels 24, 25, 27 and 28 come too late and map to
        // 255.
        uint8_t want = sample_channel && next < 16 ? static_cast<uint8_t>(next) : 255;
        if (sample_channel && next < 16) ++next;
        EXPECT_EQ(s.channel_map[c], want) << "module channel " << c;
        EXPECT_EQ(s.channel_settings[c], m.channel_settings[c]);
    }
}

TEST_F(LoaderTest, HundredTwentyInstrumentsKeepTheFirstHundred) {
    s3m::Module m = basic_module();
    // Each instrument has its own level and length, so one stored in the wrong slot would show:
    // instrument index 6 is 22 frames of value 7.
    for (int i = 0; i < 120; ++i) m.instruments.push_back(flat_instrument(static_cast<uint8_t>(i + 1), 16 + i));
    m.patterns.resize(2);
    cell(m, 1, 0, 0) = note_cell(note(4, 0), 7);
    m.orders = {1, 0};
    ASSERT_EQ(load(m), 0);
    const MusicState& s = music_state();
    EXPECT_EQ(s.instrument_count, 100);
    EXPECT_EQ(s.pattern_count, 2);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(s.instruments[i].length, static_cast<uint32_t>(16 + i));
        ASSERT_EQ(s.instruments[i].sample_data[0], i + 1);
    }
    // The patterns' parapointers were found after the 120 instrument ones.
    ASSERT_NE(s.patterns[1].packed, nullptr);
    // 0x20 marks a cell on channel 0 that has a note and an instrument but no volume or command.
    // The note is the next byte and the instrument the one after, so index 2 holds 7. The
    // pattern's length word is not part of `packed`.
    EXPECT_EQ(s.patterns[1].packed[0], 0x20);
    EXPECT_EQ(s.patterns[1].packed[2], 7);
}

// 16-bit frames keep their high byte, without rounding, and signed data have the top bit flipped:
// 0x1234 becomes 0x12 ^ 0x80 = 0x92. Stereo data hold the whole left channel and then the right,
// and are averaged rounding down: 200 and 100 give 150, 0 and 1 give 0.
TEST_F(LoaderTest, SampleFramesBecomeUnsignedEightBit) {
    struct Case {
        const char* what;
        uint16_t format;
        uint8_t flags;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> want;
    } cases[] = {
        {"signed 16-bit", s3m::kSignedSamples, s3m::kSixteenBit, {0x00, 0x80, 0xFF, 0x7F, 0x34, 0x12}, {0, 255, 0x92}},
        {"unsigned 16-bit", s3m::kUnsignedSamples, s3m::kSixteenBit, {0x00, 0x80, 0xFF, 0xFF, 0x99, 0x00}, {128, 255, 0}},
        {"unsigned 8-bit", s3m::kUnsignedSamples, 0, {0xFF, 0x00, 0x80}, {255, 0, 128}},
        {"signed 8-bit", s3m::kSignedSamples, 0, {0x7F, 0x80, 0x00, 0xFF}, {255, 0, 128, 127}},
        {"stereo unsigned 8-bit", s3m::kUnsignedSamples, s3m::kStereo, {200, 0, 255, 100, 1, 255}, {150, 0, 255}},
        {"stereo signed 16-bit", s3m::kSignedSamples, s3m::kStereo | s3m::kSixteenBit,
         {0x00, 0x00, 0x00, 0x7F, 0x00, 0x80, 0x00, 0x80}, {64, 127}},
    };
    for (const Case& c : cases) {
        s3m::Module m = basic_module();
        m.sample_format = c.format;
        s3m::Instrument inst;
        inst.flags = c.flags;
        inst.data = c.bytes;
        // Length counts frames, not bytes: the 8 bytes of the stereo 16-bit case are 2 frames.
        inst.length = static_cast<uint32_t>(c.want.size());
        m.instruments.push_back(inst);
        ASSERT_EQ(load(m), 0) << c.what;
        EXPECT_EQ(loaded_sample(), c.want) << c.what;
    }
}

TEST_F(LoaderTest, InstrumentHeaderValues) {
    s3m::Module m = basic_module();
    // The arguments set a C2 speed of 0, which loads as 8363, and a volume of 99, which is held to
    // 64. The loop from 1 to 3 passes unchanged.
    s3m::Instrument a = instrument_u8({1, 2, 3, 4}, 0, true, 1, 3, 99);
    s3m::Instrument packed = instrument_u8({1, 2, 3, 4});
    packed.packing = 1;
    s3m::Instrument message = instrument_u8({1, 2, 3, 4});
    message.type = 2;
    s3m::Instrument zero_length = instrument_u8({1, 2, 3, 4});
    zero_length.length = 0;
    m.instruments = {a, packed, message, zero_length};
    ASSERT_EQ(load(m), 0);
    const MusicState& s = music_state();
    // Instruments that cannot be played keep their slot with no data, so the numbers used in
    // pattern cells still match.
    EXPECT_EQ(s.instrument_count, 4);
    EXPECT_EQ(s.instruments[0].default_volume, 64);
    EXPECT_EQ(s.instruments[0].c2_speed, 8363u);
    EXPECT_EQ(s.instruments[0].looped, 1u);
    EXPECT_EQ(s.instruments[0].loop_start, 1u);
    EXPECT_EQ(s.instruments[0].loop_end, 3u);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(s.instruments[i].sample_data, nullptr) << i;
        EXPECT_EQ(s.instruments[i].length, 0u) << i;
    }
}

TEST_F(LoaderTest, ShortPatternRowsStartAtTheEnd) {
    s3m::Module m = basic_module();
    m.instruments.push_back(flat_instrument(255, 5000));
    m.patterns[0].row_count = 10;
    for (int r = 0; r < 10; ++r) cell(m, 0, r, 0) = effect_cell('A', 6);
    cell(m, 0, 9, 0) = note_cell(note(4, 0), 1, 64);
    std::vector<uint8_t> bytes = s3m::write_module(m);
    // Make the length word count the rows only, with nothing after them.
    size_t pattern = static_cast<size_t>(bytes[96 + 2 + 2] | (bytes[96 + 2 + 3] << 8)) * 16;
    // The writer's length word includes its own two bytes, while the loader takes it as the count
    // of bytes that follow. Subtracting 2 makes the data stop right at the end of row 9.
    uint16_t rows_length = static_cast<uint16_t>((bytes[pattern] | (bytes[pattern + 1] << 8)) - 2);
    bytes[pattern] = rows_length & 0xFF;
    bytes[pattern + 1] = rows_length >> 8;
    ASSERT_EQ(load_bytes(bytes), 0);
    const Pattern& p = music_state().patterns[0];
    ASSERT_EQ(p.packed_length, rows_length);
    EXPECT_EQ(p.row_start[0], 0u);
    EXPECT_LT(p.row_start[9], p.packed_length);
    for (int r = 10; r < 64; ++r) EXPECT_EQ(p.row_start[r], p.packed_length) << "row " << r;
    // A zero byte ends a row, so a row that starts at packed_length reads as empty instead of
    // running past the data.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.packed[p.packed_length + i], 0);

    // Row 9 plays its note; rows 10..63 add nothing and change nothing.
    ticks(9 * 6 + 1);
    // Nine rows of 6 ticks and one more tick reach the first tick of row 9, where the note starts.
    EXPECT_EQ(channel(0).playing, 1);
    EXPECT_EQ(channel(0).volume, 64);
    // A value no cell sets, so anything the empty rows wrote to the volume would show.
    channel(0).volume = 17;
    ticks(54 * 6);
    // Another 54 rows of 6 ticks lead to the first tick of row 63. By then current_row already
    // names the row to play next, which has wrapped to 0.
    EXPECT_EQ(music_state().current_row, 0);
    EXPECT_EQ(channel(0).volume, 17);
}

TEST_F(LoaderTest, SamplesHoldOnlyTheFramesTheFileHolds) {
    s3m::Module m = basic_module();
    std::vector<uint8_t> ramp(1000);
    // The values run from 20 to 219 and are never zero, so padding with zeros could not pass for
    // sample data.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i % 200 + 20);
    m.instruments.push_back(instrument_u8(ramp));
    const std::vector<uint8_t> whole = s3m::write_module(m);
    const size_t data = sample_data_offset(whole);
    ASSERT_GE(whole.size(), data + 1000);  // the sample is the last block of the file
    struct Case {
        const char* what;
        size_t file_bytes;
        uint32_t declared;
        size_t frames;
    };
    const Case cases[] = {
        {"as declared", data + 1000, 1000, 1000},
        {"cut after 300 frames", data + 300, 1000, 300},
        {"0xFFFFFF frames declared", data + 1000, 0xFFFFFF, 1000},
        {"4 GB declared", data + 1000, 0xFFFFFFFF, 1000},
        {"nothing present", data, 1000, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + c.file_bytes);
        const size_t header = static_cast<size_t>(bytes[96 + 2] | (bytes[96 + 3] << 8)) * 16;
        // The declared length is a little-endian 32-bit value at byte 16 of the instrument header.
        // Only this claim and the file's size change between cases; the frames kept are the
        // smaller of the two.
        for (int b = 0; b < 4; ++b) bytes[header + 16 + b] = static_cast<uint8_t>(c.declared >> (8 * b));
        ASSERT_EQ(load_bytes(bytes), 0) << c.what;
        EXPECT_EQ(loaded_sample(), std::vector<uint8_t>(ramp.begin(), ramp.begin() + c.frames)) << c.what;
        EXPECT_EQ(music_state().sample_bytes, c.frames) << c.what;
    }
}

TEST_F(LoaderTest, TruncatedPatternKeepsWhatTheFileHolds) {
    s3m::Module m = basic_module(8);
    for (int r = 0; r < 64; ++r) {
        // Each cell packs to 6 bytes, so a row takes 8 * 6 + 1 = 49. The 600 bytes left after the
        // cut hold 12 whole rows (588 bytes) and two cells of the next.
        for (int c = 0; c < 8; ++c) cell(m, 0, r, c) = note_cell(note(4, c), 1, 30, 'D', 0x01);
    }
    std::vector<uint8_t> bytes = s3m::write_module(m);
    size_t pattern = static_cast<size_t>(bytes[96 + 2] | (bytes[96 + 3] << 8)) * 16;
    uint16_t length = static_cast<uint16_t>(bytes[pattern] | (bytes[pattern + 1] << 8));
    ASSERT_GT(length, 600);
    bytes.resize(pattern + 2 + 600);
    ASSERT_EQ(load_bytes(bytes), 0);
    const Pattern& p = music_state().patterns[0];
    ASSERT_EQ(p.packed_length, 600u);
    EXPECT_EQ(std::memcmp(p.packed, bytes.data() + pattern + 2, 600), 0);
    for (uint32_t i = 600; i < 608; ++i) ASSERT_EQ(p.packed[i], 0) << i;
    // Rows lost to the cut start at the end of the kept data, where the zero padding reads as an
    // empty row.
    EXPECT_EQ(p.row_start[63], 600u);
}

// A few hundred bytes whose hundred pattern headers all claim 65535 bytes
// at the same place: together the patterns keep no more than the file.
TEST_F(LoaderTest, PatternsTogetherKeepNoMoreThanTheFile) {
    // The pointer table ends at 98 + 2 * 100 = 298, so the shared pattern goes at the next
    // multiple of 16, 304. After its length word 16 bytes remain. Kept once for each pattern they
    // would make 1600 bytes, far more than the file's 322.
    std::vector<uint8_t> bytes(322, 0);
    std::memcpy(&bytes[44], "SCRM", 4);
    bytes[32] = 2;    // orders
    bytes[36] = 100;  // patterns
    bytes[49] = 6;
    bytes[50] = 125;
    for (int c = 0; c < 32; ++c) bytes[64 + c] = c < 4 ? static_cast<uint8_t>(c) : 255;
    bytes[96] = 0;
    bytes[97] = 255;
    for (int i = 0; i < 100; ++i) bytes[98 + 2 * i] = 304 / 16;
    bytes[304] = 0xFF;
    bytes[305] = 0xFF;
    ASSERT_EQ(load_bytes(bytes), 0);
    uint64_t kept = 0;
    for (int i = 0; i < music_state().pattern_count; ++i) kept += music_state().patterns[i].packed_length;
    EXPECT_EQ(music_state().pattern_count, 100);
    EXPECT_EQ(music_state().patterns[0].packed_length, 16u);
    EXPECT_LE(kept, bytes.size());
}

// ---- failures ---------------------------------------------------------------

class LoaderFailureTest : public audio_test::NoCardAudioTest {
protected:
    void TearDown() override {
        // The hook is global and would outlast the test that set it. Clearing it here also covers
        // a test that an assertion ended early.
        set_module_load_hook(nullptr);
        audio_test::NoCardAudioTest::TearDown();
    }
};

// Two instruments let a case spoil the second while the first is still whole.
std::vector<uint8_t> good_module_bytes() {
    s3m::Module m = basic_module(2);
    m.instruments.push_back(flat_instrument(180, 300));
    m.instruments.push_back(flat_instrument(80, 300));
    cell(m, 0, 0, 0) = note_cell(note(4, 0));
    return s3m::write_module(m);
}

// Loader code 2 means the file ends too soon, 3 a wrong signature and 4 too many sample bytes.
// music_load reports the first two as status 4 and the last as 2.
TEST_F(LoaderFailureTest, EachFailureHasItsCodeAndLeavesNothingLoaded) {
    const std::vector<uint8_t> good = good_module_bytes();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t code;
        int32_t status;
    };
    std::vector<Case> cases;
    // The cuts fall inside the part each case names: 46 within the signature at 44 to 47, 90
    // within the channel settings at 64 to 95, and 99 halfway through the first pointer at 98.
    cases.push_back({"shorter than the signature", std::vector<uint8_t>(good.begin(), good.begin() + 46), 2, 4});
    std::vector<uint8_t> not_s3m = good;
    std::memcpy(not_s3m.data() + 44, "SCRX", 4);
    cases.push_back({"no SCRM", not_s3m, 3, 4});
    cases.push_back({"short channel settings", std::vector<uint8_t>(good.begin(), good.begin() + 90), 2, 4});
    cases.push_back({"short parapointers", std::vector<uint8_t>(good.begin(), good.begin() + 99), 2, 4});
    size_t second = instrument_header(good, 1);
    cases.push_back({"short instrument header", std::vector<uint8_t>(good.begin(), good.begin() + second + 20), 2, 4});
    // Two samples whose frames are present in the file, one after the other,
    // and together exceed the budget (the file is padded with zeros to hold
    // them).
    std::vector<uint8_t> over_budget = good;
    // Either sample fits the budget alone; together they exceed it by one or two bytes, so only a
    // running total can refuse them.
    uint32_t half = kModuleSampleBudget / 2 + 1;
    for (int i = 0; i < 2; ++i) {
        size_t h = instrument_header(good, i);
        for (int b = 0; b < 4; ++b) over_budget[h + 16 + b] = static_cast<uint8_t>(half >> (8 * b));
    }
    // Sample data can only start on a multiple of 16, so the end of the first sample is rounded
    // up. The three bytes below store that offset divided by 16: 0x123450 is paragraph 0x12345,
    // written as 01, 45, 23.
    const size_t second_data = (sample_data_offset(good, 0) + half + 15) / 16 * 16;
    const size_t h1 = instrument_header(good, 1);
    over_budget[h1 + 13] = static_cast<uint8_t>(second_data >> 20);
    over_budget[h1 + 14] = static_cast<uint8_t>(second_data >> 4);
    over_budget[h1 + 15] = static_cast<uint8_t>(second_data >> 12);
    over_budget.resize(second_data + half);
    cases.push_back({"samples beyond the budget together", over_budget, 4, 2});

    for (const Case& c : cases) {
        // A good module goes in first, so the empty tables checked afterwards prove that the
        // failed load cleared the earlier one.
        ASSERT_EQ(load_bytes(good), 0);
        ASSERT_EQ(music_state().instrument_count, 2);
        EXPECT_EQ(load_bytes(c.bytes), c.code) << c.what;
        expect_tables_empty();
        EXPECT_EQ(music_state().sample_bytes, 0u) << c.what;

        // The same file through music_load gives the public status.
        ASSERT_EQ(load_bytes(good), 0);
        std::string path = write_temp("failure.s3m", c.bytes);
        EXPECT_EQ(music_load(path.c_str()), c.status) << c.what;
        expect_tables_empty();
        EXPECT_EQ(music_playing(), 0);
        std::vector<int16_t> out = render(300);
        for (int16_t v : out) ASSERT_EQ(v, 0) << c.what;
    }
}

TEST_F(LoaderFailureTest, MissingFileAndSuccessThroughMusicLoad) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_module("/nonexistent/amour/nothing.s3m"), 1);
    EXPECT_EQ(music_load("/nonexistent/amour/nothing.s3m"), 3);
    std::vector<uint8_t> cut = good_module_bytes();
    cut.resize(90);
    // The message appears once for each path, so this name must differ from those other tests make
    // fail, or the expected line might already have been spent.
    const std::string cut_path = write_temp("cut.s3m", cut);
    EXPECT_EQ(music_load(cut_path.c_str()), 4);
    // One line for each file, however often it is tried.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "amour: /nonexistent/amour/nothing.s3m: cannot open (No such file or directory); playing without it\n"
              "amour: " + cut_path + ": cannot read (truncated); playing without it\n");
    expect_tables_empty();

    std::string path = write_temp("good.s3m", good_module_bytes());
    ASSERT_EQ(music_load(path.c_str()), 0);
    EXPECT_EQ(music_state().module_loaded, 1);
    EXPECT_EQ(music_playing(), 0);  // loaded paused
    music_start();
    EXPECT_EQ(music_playing(), 1);
    music_pause();
    EXPECT_EQ(music_playing(), 0);
    EXPECT_EQ(music_load_and_start(path.c_str()), 0);
    EXPECT_EQ(music_playing(), 1);
    EXPECT_EQ(music_free(), 0);
    expect_tables_empty();
}

// At namespace scope, so that the hook's lambda can count without capturing anything.
int hook_calls = 0;

TEST_F(LoaderFailureTest, LoadHookRunsPerChunk) {
    s3m::Module m = basic_module();
    m.instruments.push_back(flat_instrument(180, 1000));  // 8 chunks of 128 frames
    set_module_load_hook([] { ++hook_calls; });
    hook_calls = 0;
    ASSERT_EQ(load(m), 0);
    // 1000 frames are 7 full chunks of 128 and one of 104.
    EXPECT_EQ(hook_calls, 8 + 1);  // and one chunk of pattern data
}

// Uses no fixture, because audio must not be running. It therefore sets the rate itself and has to
// unload the module at the end.
TEST(MusicNotStarted, OperationsDoNothing) {
    ASSERT_EQ(audio_started(), 0);
    module_set_rate(22050);
    std::vector<uint8_t> bytes = good_module_bytes();
    ASSERT_EQ(load_bytes(bytes), 0);
    std::string path = write_temp("idle.s3m", bytes);
    // Set by hand so that two things can be told apart below: music_looped() answers 0 because
    // audio is not started, and it leaves the flag itself alone.
    music_state().module_looped = 1;
    EXPECT_EQ(music_load(path.c_str()), 1);
    EXPECT_EQ(music_load_and_start(path.c_str()), 1);
    music_start();
    EXPECT_EQ(music_state().module_paused, 0);
    music_pause();
    EXPECT_EQ(music_state().module_paused, 0);
    music_fade_out(0);
    EXPECT_EQ(music_state().music_volume, 127);
    EXPECT_EQ(music_playing(), 0);
    EXPECT_EQ(music_looped(), 0);
    EXPECT_EQ(music_state().module_looped, 1);
    // Without audio, music_free reports success but keeps the module, so music_unload has to
    // remove it.
    EXPECT_EQ(music_free(), 0);
    EXPECT_EQ(music_state().module_loaded, 1);
    music_unload();
}

}  // namespace
