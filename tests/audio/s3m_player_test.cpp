// The player on small modules made with the writer: song position, tick
// timing, volume and pitch effects, retrigger, crossfades, the music volume
// ramp and the filter switch.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio/audio_test_support.h"
#include "audio/s3m_tables.h"
#include "s3m_fixture.h"

namespace {

using namespace music_test;

class PlayerTest : public MusicTest {};

// A long one-shot ramp, so that a restarted note shows in its position.
s3m::Instrument long_ramp(uint32_t frames = 200000, uint32_t c2 = 8363) {
    // The bytes run from 64 to 191 and repeat every 128 frames. With c2 8363 a C4 uses 8363 /
    // 22050 of a frame per output sample, about 167 frames in a tick of 441 samples, so the 200000
    // frames last far beyond the few ticks a test plays and the position can only fall when a note
    // restarts.
    std::vector<uint8_t> bytes(frames);
    for (uint32_t i = 0; i < frames; ++i) bytes[i] = static_cast<uint8_t>(64 + i % 128);
    return instrument_u8(bytes, c2);
}

// A tick lasts 22050 * 5 / (tempo * 2) samples, rounded down, and a row is speed ticks long. Tempo
// 125 gives 441, so speed 6 makes 2646. Tempo 150 gives 367.5, and the fraction is dropped on
// every tick, which is why the row is 6 * 367 = 2202 and not 2205.
TEST_F(PlayerTest, RowLastsSpeedTimesSamplesPerTick) {
    struct Case {
        uint8_t speed, tempo;
        uint32_t row_samples;
    } cases[] = {{6, 125, 2646}, {3, 125, 1323}, {6, 150, 6 * 367}, {1, 255, 216}};
    for (const Case& c : cases) {
        s3m::Module m = basic_module();
        m.initial_speed = c.speed;
        m.initial_tempo = c.tempo;
        ASSERT_EQ(load(m), 0);
        std::vector<uint32_t> changes;
        int16_t sample;
        // No row is -1, so the very first sample counts as a change at index 0.
        int32_t row = -1;
        // One sample past four whole rows, so that the fifth change, at 4 * row_samples, is
        // caught. Rendering sample by sample ties each change to its exact index.
        for (uint32_t i = 0; i < 4 * c.row_samples + 1; ++i) {
            music_render(&sample, 1);
            if (music_state().current_row != row) changes.push_back(i), row = music_state().current_row;
        }
        ASSERT_EQ(changes.size(), 5u);
        for (size_t k = 0; k < changes.size(); ++k) EXPECT_EQ(changes[k], k * c.row_samples) << int(c.tempo);
    }
}

TEST_F(PlayerTest, TicksFallOnExactSampleBoundariesWhateverTheBlockSize) {
    s3m::Module m = basic_module();
    // At speed 1 every tick is a row, so each of the alternating volumes lasts exactly one tick of
    // 441 samples.
    m.initial_speed = 1;
    m.instruments.push_back(flat_instrument(228, 4000));
    cell(m, 0, 0, 0) = note_cell(note(4, 0), 1, 40);
    // Volume steps too small for a crossfade: the level changes at the tick.
    for (int r = 1; r < 64; ++r) cell(m, 0, r, 0).volume = static_cast<uint8_t>(r % 2 ? 44 : 40);
    ASSERT_EQ(load(m), 0);
    // 256 does not divide 441, so the ticks fall at shifting places inside the blocks and the
    // mixer has to split a block at each of them.
    std::vector<int16_t> out = render(30 * 441, 256);
    // The note fades in from silence over the first kCrossfadeLength samples. Starting one later
    // keeps out[i - 1] clear of that fade as well.
    for (uint32_t i = kCrossfadeLength + 1; i < out.size(); ++i) {
        if (out[i] != out[i - 1]) {
            EXPECT_EQ(i % 441, 0u) << i;
        }
        // The check works both ways: the level changes nowhere but at multiples of 441, and it
        // does change at each of them, since neighbouring rows have volumes 40 and 44.
        if (i % 441 == 0) {
            EXPECT_NE(out[i], out[i - 1]) << i;
        }
    }
}

TEST_F(PlayerTest, PatternDelayStretchesTheRowWithoutReplayingIt) {
    s3m::Module m = basic_module();
    m.instruments.push_back(long_ramp());
    // SE2 adds two repeats to the row, so it lasts 6 * (1 + 2) = 18 ticks before the C5 of row 1
    // is due.
    cell(m, 0, 0, 0) = note_cell(note(4, 0), 1, 64, 'S', 0xE2);
    cell(m, 0, 1, 0) = note_cell(note(5, 0), 1, 64);
    ASSERT_EQ(load(m), 0);
    const uint32_t first = note_period(0, 4, 8363);
    uint32_t last_position = 0;
    int16_t sample;
    for (uint32_t i = 0; i < 18 * 441; ++i) {
        music_render(&sample, 1);
        ASSERT_EQ(channel(0).period, first) << i;
        // GE and not GT, because the position moves by less than one frame per sample and often
        // stays the same. A replayed note would send it back towards 0.
        ASSERT_GE(channel(0).position, last_position) << i;
        last_position = channel(0).position;
    }
    // This sample is the first of row 1: the new note brings its own period and starts again from
    // the beginning of the ramp.
    music_render(&sample, 1);
    EXPECT_EQ(channel(0).period, note_period(0, 5, 8363));
    EXPECT_LT(channel(0).position, last_position);
}

// The parameter of C is read as two decimal digits: 0x10 is row 10, 0x0A is 0 * 10 + 10 = 10, and
// 0x64 gives 64, which is past row 63, so the command is dropped and row 1 follows. B and C on the
// same row combine in either order: B picks the order, C the row.
TEST_F(PlayerTest, JumpsAndBreaksDecideTheNextRow) {
    struct Case {
        const char* what;
        int channel;
        char c0;
        uint8_t i0;
        char c1;
        uint8_t i1;
        int32_t order, row, looped;
    } cases[] = {
        {"B04 and C10", 0, 'B', 0x04, 'C', 0x10, 4, 10, 0},
        {"C10 before B04", 0, 'C', 0x10, 'B', 0x04, 4, 10, 0},
        {"C10", 0, 'C', 0x10, 0, 0, 1, 10, 0},
        {"C0A counts as decimal digits", 0, 'C', 0x0A, 0, 0, 1, 10, 0},
        {"C64 is ignored", 0, 'C', 0x64, 0, 0, 0, 1, 0},
        {"C63", 0, 'C', 0x63, 0, 0, 1, 63, 0},
        {"B02", 0, 'B', 0x02, 0, 0, 2, 0, 0},
        {"B02 skips the marker at 2", 0, 'B', 0x02, 0, 0, 3, 0, 0},
        {"B09 is past the end", 0, 'B', 0x09, 0, 0, 0, 0, 1},
        {"C10 on a channel that is not played", 5, 'C', 0x10, 0, 0, 1, 10, 0},
    };
    for (const Case& c : cases) {
        s3m::Module m = basic_module(3);
        m.patterns.resize(5);
        m.orders = {0, 1, 2, 3, 4};
        // The marker case is recognised by the word in its description, so renaming it would also
        // change its order list. Order 2 is then 254 and B02 has to land on 3.
        if (std::string(c.what).find("marker") != std::string::npos) m.orders = {0, 1, 254, 3, 4};
        // The module is built with 3 channels, so channel 5 in the last case is outside those
        // played, yet its C10 must still count.
        cell(m, 0, 0, c.channel) = effect_cell(c.c0, c.i0);
        if (c.c1) cell(m, 0, 0, c.channel + 1) = effect_cell(c.c1, c.i1);
        ASSERT_EQ(load(m), 0);
        // The next position is settled on the first tick of a row, so the state already names the
        // target while the row is still sounding. The remaining five ticks must not move it again.
        ticks(1);
        EXPECT_EQ(music_state().order_position, c.order) << c.what;
        EXPECT_EQ(music_state().current_row, c.row) << c.what;
        EXPECT_EQ(music_state().module_looped, c.looped) << c.what;
        ticks(5);
        EXPECT_EQ(music_state().current_row, c.row) << c.what;  // decided once per row
    }
}

// Fixture for the test that goes through music_looped and music_playing; the PlayerTest cases look
// at music_state instead.
class PlayerAudioTest : public audio_test::NoCardAudioTest {
protected:
    void SetUp() override {
        audio_test::NoCardAudioTest::SetUp();
        set_module_mode(0);
    }
};

TEST_F(PlayerAudioTest, WrapAtTheEndOfTheOrdersIsReportedOnce) {
    s3m::Module m = basic_module();
    m.patterns.resize(2);
    // Playback starts at index 1, because the 254 in front is skipped, and 255 ends the song, so
    // the last entry is never reached. The C00 in each pattern cuts it to one row, which makes an
    // order last six ticks.
    m.orders = {254, 0, 1, 255, 0};
    cell(m, 0, 0, 0) = effect_cell('C', 0x00);
    cell(m, 1, 0, 0) = effect_cell('C', 0x00);
    ASSERT_EQ(load(m), 0);
    EXPECT_EQ(music_state().order_position, 1);
    ticks(6);
    EXPECT_EQ(music_state().order_position, 2);
    EXPECT_EQ(music_looped(), 0);
    ticks(6);
    EXPECT_EQ(music_state().order_position, 1);  // the first order that is not 254
    EXPECT_EQ(music_state().current_row, 0);
    EXPECT_EQ(music_looped(), 1);
    // Reading the flag clears it: the wrap is reported by the first call and the second returns 0,
    // while the song plays on.
    EXPECT_EQ(music_looped(), 0);
    EXPECT_EQ(music_playing(), 1);
}

// Row 0 sets the start volume and row 1 holds the slide. A normal slide skips the first tick of
// the row, as in D04: 40, 36, 32. D0F, DF0 and version 0x1300 slide on the first tick too: 64 - 15
// = 49, then 34, 19, 4 and a stop at 0. Fine slides such as DF4 act once, on the first tick. The
// results stay within 0 to 64.
TEST_F(PlayerTest, VolumeSlidesPerTick) {
    struct Case {
        const char* what;
        uint16_t version;
        char command;
        uint8_t info;
        uint8_t start;
        std::vector<int> volumes;  // after ticks 0..5 of the row
    } cases[] = {
        {"D0F classic", 0x1320, 'D', 0x0F, 64, {49, 34, 19, 4, 0, 0}},
        {"DF0 classic", 0x1320, 'D', 0xF0, 0, {15, 30, 45, 60, 64, 64}},
        {"K0F classic is a normal slide", 0x1320, 'K', 0x0F, 64, {64, 49, 34, 19, 4, 0}},
        {"D04 classic", 0x1320, 'D', 0x04, 40, {40, 36, 32, 28, 24, 20}},
        {"D04 with fast slides", 0x1300, 'D', 0x04, 40, {36, 32, 28, 24, 20, 16}},
        {"D30 classic", 0x1320, 'D', 0x30, 40, {40, 43, 46, 49, 52, 55}},
        {"DF4 classic fine", 0x1320, 'D', 0xF4, 40, {36, 36, 36, 36, 36, 36}},
        {"D4F classic fine", 0x1320, 'D', 0x4F, 40, {44, 44, 44, 44, 44, 44}},
        {"KF4 classic suppressed", 0x1320, 'K', 0xF4, 40, {40, 40, 40, 40, 40, 40}},
        {"D0F extended", 0x4050, 'D', 0x0F, 64, {49, 34, 19, 4, 0, 0}},
        {"K0F extended", 0x4050, 'K', 0x0F, 64, {49, 34, 19, 4, 0, 0}},
        {"D34 extended does nothing", 0x4050, 'D', 0x34, 40, {40, 40, 40, 40, 40, 40}},
        {"D04 extended", 0x4050, 'D', 0x04, 40, {40, 36, 32, 28, 24, 20}},
        {"DF4 extended fine", 0x4050, 'D', 0xF4, 40, {36, 36, 36, 36, 36, 36}},
    };
    for (const Case& c : cases) {
        s3m::Module m = basic_module(1, c.version);
        m.instruments.push_back(flat_instrument(200, 1000));
        cell(m, 0, 0, 0) = note_cell(note(4, 0), 1, c.start);
        cell(m, 0, 1, 0) = effect_cell(c.command, c.info);
        ASSERT_EQ(load(m), 0);
        ticks(6);
        std::vector<int> got;
        for (int t = 0; t < 6; ++t) {
            next_tick();
            got.push_back(channel(0).volume);
        }
        EXPECT_EQ(got, c.volumes) << c.what;
        // K also keeps a vibrato going, so both K0F cases expect it. Classic KF4 suppresses the
        // slide and the vibrato together.
        EXPECT_EQ(channel(0).vibrato, c.command == 'K' && c.info != 0xF4 ? 1 : 0) << c.what;
    }
}

TEST_F(PlayerTest, ClassicEffectMemoryIsSharedBetweenCommands) {
    s3m::Module m = basic_module();
    m.instruments.push_back(flat_instrument(200, 1000));
    cell(m, 0, 0, 0) = note_cell(note(4, 0), 1, 40, 'D', 0x02);
    cell(m, 0, 1, 0) = effect_cell('J', 0x00);  // J00 takes 02 from D
    ASSERT_EQ(load(m), 0);
    // Six ticks finish row 0 and the seventh is the first of row 1, where J00 picks up the stored
    // 02 as x = 0 and y = 2.
    ticks(7);
    EXPECT_EQ(channel(0).arpeggio, 1);
    EXPECT_EQ(channel(0).arpeggio_x, 0);
    EXPECT_EQ(channel(0).arpeggio_y, 2);
}

struct PortaRun {
    std::vector<uint32_t> periods;  // after each tick of rows 1..3
    uint32_t target;
    uint32_t start;
};

// Plays a C4, slides it towards D4 with G20, pushes it past the target with F04 and then gives
// G00, recording 18 periods at six per row. What G00 does shows whether the target outlived being
// reached, and that differs between the two versions.
PortaRun run_portamento(uint16_t version) {
    s3m::Module m = basic_module(1, version);
    m.instruments.push_back(long_ramp());
    cell(m, 0, 0, 0) = note_cell(note(4, 0), 1, 64);
    // Instrument 0 and no volume: next to G the note only supplies the target and must not start
    // the sample again.
    cell(m, 0, 1, 0) = note_cell(note(4, 2), 0, s3m::kNoVolume, 'G', 0x20);
    cell(m, 0, 2, 0) = effect_cell('F', 0x04);
    cell(m, 0, 3, 0) = effect_cell('G', 0x00);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(load(m), 0);
    // The periods are asked for after load, since the scale of note_period depends on the version
    // of the loaded module.
    PortaRun run{{}, note_period(2, 4, 8363), note_period(0, 4, 8363)};
    ticks(6);
    uint32_t position = channel(0).position;
    for (int t = 0; t < 18; ++t) {
        next_tick();
        run.periods.push_back(channel(0).period);
        EXPECT_GT(channel(0).position, position) << "tick " << t << ": the note was restarted";
        position = channel(0).position;
    }
    return run;
}

TEST_F(PlayerTest, TonePortamentoClassicSlidesWithoutRestartAndResumes) {
    PortaRun run = run_portamento(0x1320);
    ASSERT_EQ(run.start, 1712u);
    ASSERT_EQ(run.target, 1524u);
    // G20 moves 0x20 * 4 = 128 per tick from the second tick on: 1712, 1584, and then 1456 would
    // overshoot, so it stops at 1524. F04 takes 16 on each of five ticks and ends at 1444. Classic
    // mode keeps the target, so G00 goes back: 1444 + 128 = 1572 is again held at 1524.
    std::vector<uint32_t> want = {1712, 1712 - 128, 1524, 1524, 1524, 1524,    // G20: 128 per tick
                                  1524, 1524 - 16, 1524 - 32, 1524 - 48, 1524 - 64, 1524 - 80,  // F04
                                  1444, 1524, 1524, 1524, 1524, 1524};          // G00 resumes
    EXPECT_EQ(run.periods, want);
}

TEST_F(PlayerTest, TonePortamentoExtendedEndsAtItsTarget) {
    PortaRun run = run_portamento(0x4050);
    // Extended periods are 256 times finer than classic ones, so the same slide of 128 is shifted
    // left by 8. Two such steps would pass the target, which is why the third tick already sits on
    // it.
    const uint32_t s = 128 << 8;
    EXPECT_EQ(run.periods[0], run.start);
    EXPECT_EQ(run.periods[1], snap_period(run.start - s));
    EXPECT_EQ(run.periods[2], run.target);
    // Index 11 is the last tick of row 2, after F04 has carried the period beyond the target.
    const uint32_t after_slide = run.periods[11];
    EXPECT_LT(after_slide, run.target);
    // G00 after the target was reached: the portamento has ended for good.
    for (int t = 12; t < 18; ++t) EXPECT_EQ(run.periods[t], after_slide) << t;
    EXPECT_EQ(channel(0).porta_target, 0u);
}

TEST_F(PlayerTest, ArpeggioCyclesEveryThreeTicksFromTheNote) {
    s3m::Module m = basic_module();
    m.instruments.push_back(flat_instrument(200, 1000));
    cell(m, 0, 0, 0) = note_cell(note(4, 9), 1, 64, 'J', 0x47);
    ASSERT_EQ(load(m), 0);
    // J47 on an A4 adds 4 and 7 semitones, giving C sharp 5 and E5, and the ticks cycle through
    // the three.
    const uint32_t a = period_to_step(note_period(9, 4, 8363));
    const uint32_t c_sharp = period_to_step(note_period(1, 5, 8363));
    const uint32_t e = period_to_step(note_period(4, 5, 8363));
    std::vector<uint32_t> want = {a, c_sharp, e, a, c_sharp, e};
    std::vector<uint32_t> got;
    for (int t = 0; t < 6; ++t) {
        next_tick();
        got.push_back(channel(0).step);
    }
    EXPECT_EQ(got, want);
    // The arpeggio alters only the step. The period keeps the written note, so the offsets cannot
    // pile up from tick to tick.
    EXPECT_EQ(channel(0).period, note_period(9, 4, 8363));
}

// The low digit of Q is the interval in ticks, the high digit the volume change. 6 multiplies by
// 5/8 and rounds down: 64, 40, 25, 15, 9, 5. F doubles, with 80 held at 64. 1 subtracts one, and
// Q12 does so on ticks 2 and 4 only.
TEST_F(PlayerTest, RetriggerChangesTheVolumeAndRestartsTheSample) {
    struct Case {
        uint16_t version;
        uint8_t info;
        uint8_t start;
        std::vector<int> volumes;  // after ticks 0..5
    } cases[] = {
        {0x1320, 0x61, 64, {64, 40, 25, 15, 9, 5}},
        {0x1320, 0xF1, 10, {10, 20, 40, 64, 64, 64}},
        {0x1320, 0x12, 30, {30, 30, 29, 29, 28, 28}},
        {0x4050, 0x61, 64, {64, 40, 25, 15, 9, 5}},
        {0x4050, 0xF1, 10, {10, 20, 40, 64, 64, 64}},
        {0x4050, 0x12, 30, {30, 30, 29, 29, 28, 28}},
    };
    for (const Case& c : cases) {
        s3m::Module m = basic_module(1, c.version);
        m.instruments.push_back(long_ramp());
        cell(m, 0, 0, 0) = note_cell(note(4, 0), 1, c.start, 'Q', c.info);
        ASSERT_EQ(load(m), 0);
        std::vector<int> got;
        for (int t = 0; t < 6; ++t) {
            next_tick();
            got.push_back(channel(0).volume);
            // The table uses only intervals 1 and 2, so this covers every tick that fires. Tick 0
            // starts the note itself and is no retrigger.
            bool fired = t > 0 && ((c.info & 0xF) == 1 || t % 2 == 0);
            if (fired) {
                // A tick advances the ramp by about 167 frames, so 200 leaves room for one tick
                // after a restart but not for two without one.
                EXPECT_LT(channel(0).position, 200u) << "tick " << t;
            }
        }
        EXPECT_EQ(got, c.volumes) << std::hex << c.version << " Q" << int(c.info);
    }
}

TEST_F(PlayerTest, GainJumpIsCrossfadedOver32Samples) {
    s3m::Module m = basic_module();
    m.instruments.push_back(flat_instrument(228, 8000));
    cell(m, 0, 0, 0) = note_cell(note(4, 0), 1, 64);
    cell(m, 0, 1, 0).volume = 0;
    ASSERT_EQ(load(m), 0);
    std::vector<int16_t> out = render(2646 + 64);
    // The byte 228 lies 100 above the unsigned centre of 128, and at volume 64 the output is 4 *
    // 64 * 100 = 25600.
    const int32_t level = 4 * 64 * 100;
    // The note itself started with a fade from silence.
    for (int k = 0; k < 32; ++k) EXPECT_EQ(out[k], (k * level) >> 5) << k;
    EXPECT_EQ(out[2645], level);
    // Row 1 starts at sample 2646. The fade still gives the full old level at k = 0, then 24800 at
    // k = 1, and reaches 0 at k = 32.
    for (int k = 0; k < 32; ++k) EXPECT_EQ(out[2646 + k], level + ((k * (0 - level)) >> 5)) << k;
    for (int k = 32; k < 64; ++k) EXPECT_EQ(out[2646 + k], 0) << k;
    // Volume 0 silences the channel without stopping it, so a later volume can bring the note
    // back.
    EXPECT_EQ(channel(0).playing, 1);
}

TEST_F(PlayerTest, SmallGainChangeIsNotCrossfaded) {
    s3m::Module m = basic_module();
    m.instruments.push_back(flat_instrument(228, 8000));
    cell(m, 0, 0, 0) = note_cell(note(4, 0), 1, 64);
    cell(m, 0, 1, 0).volume = 57;  // gain 64 -> 57
    ASSERT_EQ(load(m), 0);
    std::vector<int16_t> out = render(2646 + 4);
    EXPECT_EQ(out[2645], 4 * 64 * 100);
    // The counterpart of the 64 to 0 jump: a gain step of 7 is taken at once, from 25600 to 22800
    // on the first sample of the row.
    EXPECT_EQ(out[2646], 4 * 57 * 100);
}

TEST_F(PlayerTest, MusicVolumeRampAdvancesPerTick) {
    s3m::Module m = basic_module();
    m.instruments.push_back(flat_instrument(228, 8000));
    cell(m, 0, 0, 0) = note_cell(note(4, 0), 1, 64);
    ASSERT_EQ(load(m), 0);
    ticks(3);
    // A duration of 0 sets the volume immediately, which gives the ramp below a known start.
    set_music_volume(0, 0);
    EXPECT_EQ(music_state().music_volume, 0);
    set_music_volume(100, 8000);
    // The duration is in milliseconds and the ramp is counted in samples: 8000 * 22050 / 1000 =
    // 176400, or 400 ticks of 441.
    EXPECT_EQ(music_state().ramp_length, 176400u);
    // Two ticks more than the ramp needs, to see that the volume stays at 127 once it has arrived.
    for (int n = 1; n <= 402; ++n) {
        next_tick();
        // The volume is worked out from the elapsed samples and rounded down, not summed up tick
        // by tick, so no error builds up. Tick 3 still gives 0, tick 4 gives 1 and tick 200 gives
        // 63.
        int32_t want = n < 400 ? static_cast<int32_t>(127LL * 441 * n / 176400) : 127;
        ASSERT_EQ(music_state().music_volume, want) << "tick " << n;
        ASSERT_EQ(channel(0).gain, 64 * want / 127) << "tick " << n;
    }
    EXPECT_EQ(music_state().ramp_length, 0u);
    set_music_volume(0, 1000);  // and down again
    next_tick();
    // 1000 ms are 22050 samples, so the first tick takes off 127 * 441 / 22050 = 2 and leaves 125.
    EXPECT_EQ(music_state().music_volume, 127 - 127 * 441 / 22050);
}

// Z7F alone sets the cutoff to 127 but leaves the filter running; together with a note it switches
// it off, as long as the resonance is 0. Z84 sets the resonance to 4 * 8 = 32 and turns the filter
// on again. After SF1, Z20 no longer changes the cutoff, so the last three rows expect the same
// values.
TEST_F(PlayerTest, FilterTurnsOnWithZAndOffOnlyWithANote) {
    s3m::Module m = basic_module(1, 0x4050);
    m.instruments.push_back(flat_instrument(200, 60000));
    cell(m, 0, 0, 0) = note_cell(note(4, 0), 1, 64, 'Z', 0x40);
    cell(m, 0, 1, 0) = effect_cell('Z', 0x7F);
    cell(m, 0, 2, 0) = note_cell(note(4, 0), 1, 64, 'Z', 0x7F);
    cell(m, 0, 3, 0) = effect_cell('Z', 0x84);
    cell(m, 0, 4, 0) = effect_cell('S', 0xF1);
    cell(m, 0, 5, 0) = effect_cell('Z', 0x20);
    ASSERT_EQ(load(m), 0);
    struct Want {
        int filter_on;
        int cutoff;
        int resonance;
    } want[] = {{1, 64, 0}, {1, 127, 0}, {0, 127, 0}, {1, 127, 32}, {1, 127, 32}, {1, 127, 32}};
    for (int row = 0; row < 6; ++row) {
        // One tick at first and then six at a time keeps every check on the first tick of its row,
        // right after its commands have been handled.
        ticks(row == 0 ? 1 : 6);
        EXPECT_EQ(channel(0).filter_on, want[row].filter_on) << "row " << row;
        EXPECT_EQ(channel(0).slow_path, want[row].filter_on) << "row " << row;
        EXPECT_EQ(channel(0).cutoff, want[row].cutoff) << "row " << row;
        EXPECT_EQ(channel(0).resonance, want[row].resonance) << "row " << row;
    }
}

TEST_F(PlayerTest, ClassicModeIgnoresExtendedCommands) {
    s3m::Module m = basic_module();
    m.instruments.push_back(flat_instrument(200, 60000));
    cell(m, 0, 0, 0) = note_cell(note(4, 0), 1, 64, 'Z', 0x40);
    cell(m, 0, 1, 0) = effect_cell('M', 0x10);
    cell(m, 0, 2, 0) = effect_cell('S', 0x9F);
    ASSERT_EQ(load(m), 0);
    // Two full rows and the first tick of the third, so all three commands have had their turn and
    // left the defaults untouched.
    ticks(13);
    EXPECT_EQ(channel(0).filter_on, 0);
    EXPECT_EQ(channel(0).channel_volume, 64);
    EXPECT_EQ(channel(0).reverse, 0);
    EXPECT_EQ(channel(0).slow_path, 0);
}

TEST_F(PlayerTest, ChannelVolumeAndGlobalVolumeSlides) {
    s3m::Module m = basic_module(2, 0x4050);
    m.instruments.push_back(flat_instrument(200, 60000));
    cell(m, 0, 0, 0) = note_cell(note(4, 0), 1, 64, 'M', 0x20);
    cell(m, 0, 1, 0) = effect_cell('N', 0x03);
    cell(m, 0, 2, 0) = effect_cell('N', 0xF5);
    // The global slides sit on the second channel because a cell holds a single command and both
    // kinds have to run on the same rows.
    cell(m, 0, 1, 1) = effect_cell('W', 0x02);
    cell(m, 0, 2, 1) = effect_cell('W', 0x00);  // remembers 02
    cell(m, 0, 3, 1) = effect_cell('T', 0x12);
    cell(m, 0, 4, 1) = effect_cell('T', 0x00);  // remembers 12
    ASSERT_EQ(load(m), 0);
    ticks(1);
    EXPECT_EQ(channel(0).channel_volume, 0x20);
    // Six ticks reach the first tick of row 1, where neither slide acts, and five more complete
    // the row: 32 - 15 = 17 and 128 - 10 = 118.
    ticks(6 + 5);  // row 1: N03 and W02 on the ticks after the first
    EXPECT_EQ(channel(0).channel_volume, 0x20 - 5 * 3);
    EXPECT_EQ(music_state().global_volume, 128 - 5 * 2);
    ticks(1);  // row 2: NF5 is a fine slide, at once
    EXPECT_EQ(channel(0).channel_volume, 0x20 - 5 * 3 - 5);
    ticks(5);
    EXPECT_EQ(music_state().global_volume, 128 - 10 * 2);
    ticks(6);
    EXPECT_EQ(music_state().tempo, 125 + 5 * 2);
    ticks(6);
    EXPECT_EQ(music_state().tempo, 125 + 10 * 2);
    // The slides of rows 3 and 4 raise the tempo from 125 to 145, and the tick length follows:
    // 110250 / 290 = 380 samples.
    EXPECT_EQ(music_state().samples_per_tick, 22050u * 5 / (145 * 2));
    // The channel volume is part of the gain.
    EXPECT_EQ(channel(0).final_volume, (12 * 256 * 108) >> 15);
}

// SC2 acts on tick 2, the third of the row, and SD3 holds its note back until tick 3. A classic
// cut sets the volume to 0 and lets the sample run on, while an extended cut stops the channel and
// leaves the volume at 64.
TEST_F(PlayerTest, NoteCutAndNoteDelay) {
    struct Case {
        uint16_t version;
        int cut_volume, cut_playing;
    } cases[] = {{0x1320, 0, 1}, {0x4050, 64, 0}};
    for (const Case& c : cases) {
        s3m::Module m = basic_module(2, c.version);
        m.instruments.push_back(long_ramp());
        cell(m, 0, 0, 0) = note_cell(note(4, 0), 1, 64, 'S', 0xC2);
        cell(m, 0, 0, 1) = note_cell(note(5, 0), 1, 50, 'S', 0xD3);
        ASSERT_EQ(load(m), 0);
        ticks(2);
        EXPECT_EQ(channel(0).volume, 64);
        EXPECT_EQ(channel(1).playing, 0);
        next_tick();
        EXPECT_EQ(channel(0).volume, c.cut_volume);
        EXPECT_EQ(channel(0).playing, c.cut_playing);
        EXPECT_EQ(channel(1).playing, 0);
        next_tick();
        EXPECT_EQ(channel(1).playing, 1);
        EXPECT_EQ(channel(1).volume, 50);
        EXPECT_EQ(channel(1).period, note_period(0, 5, 8363));
    }
}

TEST_F(PlayerTest, PatternLoopRepeatsRows) {
    struct Case {
        uint16_t version;
        std::vector<int> rows;
    } cases[] = {
        {0x1320, {0, 1, 2, 1, 2, 1, 2, 3, 4}},
        {0x4050, {0, 1, 2, 1, 2, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        s3m::Module m = basic_module(1, c.version);
        // SB0 marks row 1 as the loop start. SB2 on row 2 then goes back twice, so rows 1 and 2
        // are heard three times in all.
        cell(m, 0, 1, 0) = effect_cell('S', 0xB0);
        cell(m, 0, 2, 0) = effect_cell('S', 0xB2);
        ASSERT_EQ(load(m), 0);
        std::vector<int> got;
        for (size_t r = 0; r < c.rows.size(); ++r) {
            // Read before the ticks of the row, because current_row moves on to the next row as
            // soon as the first tick is played.
            got.push_back(music_state().current_row);
            ticks(6);
        }
        EXPECT_EQ(got, c.rows) << std::hex << c.version;
    }
}

TEST_F(PlayerTest, ExtendedLoopEndingOnTheLastRowCannotLeaveThePattern) {
    // SB1 on row 63 ends its loop with the loop start on row 64; a later SB1
    // jumps there. Row 64 does not exist: it plays as an empty row.
    s3m::Module m = basic_module(1, 0x4050);
    m.instruments.push_back(flat_instrument(200, 1000));
    m.patterns.resize(2);
    m.orders = {0, 1};
    // One tick per row, so the tick counts below are row counts.
    m.initial_speed = 1;
    cell(m, 0, 63, 0) = effect_cell('S', 0xB1);
    cell(m, 1, 0, 0) = effect_cell('S', 0xB1);
    // Rows 1 to 63 all carry a note, so a jump that landed on a real row instead of the empty row
    // 64 would show as a playing channel.
    for (int r = 1; r < 64; ++r) cell(m, 1, r, 0) = note_cell(note(4, 0), 1, static_cast<uint8_t>(r));
    ASSERT_EQ(load(m), 0);
    ticks(64 + 64);  // pattern 0 twice
    EXPECT_EQ(music_state().order_position, 1);
    // With no SB0 the loop starts at row 0, so pattern 0 plays twice. When it ends, the start
    // moves to the row after the command, 63 + 1 = 64, and this memory is kept into the next
    // pattern.
    EXPECT_EQ(music_state().memories[0].loop_row, 64);
    ticks(1);  // order 1, row 0: the loop jumps to row 64
    EXPECT_EQ(music_state().current_row, 64);
    ticks(1);  // row 64 plays nothing and the song moves on
    EXPECT_EQ(channel(0).playing, 0);
    EXPECT_EQ(music_state().memories[0].loop_count, 1);
    EXPECT_EQ(music_state().memories[0].loop_row, 64);
    // After row 64 the order list is at its end, so the song wraps to order 0 and sets the loop
    // flag.
    EXPECT_EQ(music_state().order_position, 0);
    EXPECT_EQ(music_state().current_row, 0);
    EXPECT_EQ(music_state().module_looped, 1);
}

// ---- periods ----------------------------------------------------------------

TEST_F(PlayerTest, TablesFollowTheirFormulas) {
    // One octave of periods in 16.16 fixed point, starting from 1712. Each semitone divides by the
    // twelfth root of 2, so a thirteenth entry would be half the first.
    for (int n = 0; n < 12; ++n) {
        EXPECT_EQ(fine_period_table[n], static_cast<uint32_t>(std::lround(1712.0 * 65536.0 * std::pow(2.0, -n / 12.0))));
    }
    // Both tables hold one full sine cycle in 64 entries, so entry 16 is the peak and entry 48 the
    // lowest point.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(sine_table_127[i], std::lround(127.0 * std::sin(2 * std::numbers::pi * i / 64))) << i;
        EXPECT_EQ(sine_table_64[i], std::lround(64.0 * std::sin(2 * std::numbers::pi * i / 64))) << i;
    }
    for (int i = 0; i < 128; ++i) {
        // The cutoff doubles every 24 entries, and the resonance value falls from 65536 as the
        // index rises. The fixed end values below guard against a mistake shared by the formula
        // and the table.
        EXPECT_EQ(cutoff_table[i], static_cast<uint32_t>(std::lround(16 * 110 * std::pow(2.0, 0.25 + i / 24.0)))) << i;
        EXPECT_EQ(resonance_table[i], static_cast<uint32_t>(std::lround(65536 * std::pow(10.0, -0.009375 * i)))) << i;
    }
    EXPECT_EQ(cutoff_table[0], 2093u);
    EXPECT_EQ(cutoff_table[127], 81982u);
    EXPECT_EQ(resonance_table[127], 4225u);
    for (int i = 1; i < 16; ++i) EXPECT_GT(finetune_table[i], finetune_table[i - 1]);
    EXPECT_EQ(finetune_table[8], 8363u);
}

TEST_F(PlayerTest, NotePeriodsAndStepsMatchTheFrequencies) {
    for (uint16_t version : {0x1320, 0x4050}) {
        s3m::Module m = basic_module(1, version);
        ASSERT_EQ(load(m), 0);
        // Frequency is this clock divided by the period. At 8363 Hz the period is 1712 in classic
        // mode and 256 times that in extended mode.
        const double clock = music_state().extended_mode ? 8363.0 * 1712 * 256 : 8363.0 * 1712;
        for (uint32_t c2 : {8363u, 22050u, 11025u, 44100u}) {
            for (uint32_t octave = 1; octave <= 7; ++octave) {
                for (uint32_t n = 0; n < 12; ++n) {
                    // Octave 4, note 0 plays at c2 itself, and each octave up doubles it.
                    const double want_hz = c2 * std::pow(2.0, (static_cast<double>(octave) - 4) + n / 12.0);
                    const uint32_t p = note_period(n, octave, c2);
                    ASSERT_NE(p, 0u);
                    const double hz = clock / p;
                    // Classic periods come from a coarse table in whole units;
                    // extended ones land on the whole frequency nearest to a
                    // period, which is coarse only at the top of the range.
                    const double coarse = (period_table[n] * 16) >> octave;
                    // Extended mode may be off by the rounding to a whole frequency plus one
                    // period unit. Classic mode allows 0.25 percent for the table, one unit of the
                    // period after the octave shift and a little over half a unit for the final
                    // rounding, so high octaves, with their small periods, get more room.
                    const double tolerance = music_state().extended_mode ? 1.0 + want_hz / p
                                                                         : want_hz * (0.0025 + 1.0 / coarse + 0.6 / p);
                    EXPECT_NEAR(hz, want_hz, tolerance) << std::hex << version << std::dec << " c2 " << c2 << " o"
                                                        << octave << " n" << n;
                    // The step is in 16.16 fixed point frames per output sample: 8363 Hz gives
                    // about 24856. It is compared with the frequency of the rounded period, so
                    // only the error of the step itself counts.
                    const double want_step = hz / 22050.0 * 65536.0;
                    EXPECT_NEAR(period_to_step(p), want_step, 1.0) << "o" << octave << " n" << n;
                }
            }
        }
        // An octave out of range or a c2 of 0 gives period 0, while a note above 11 is held at 11.
        EXPECT_EQ(note_period(3, 11, 8363), 0u);
        EXPECT_EQ(note_period(3, 4, 0), 0u);
        EXPECT_EQ(note_period(14, 4, 8363), note_period(11, 4, 8363));
    }
}

TEST_F(PlayerTest, FilterCoefficientsHaveUnityGainAtRest) {
    s3m::Module m = basic_module(1, 0x4050);
    ASSERT_EQ(load(m), 0);
    MusicChannel ch;
    // The steps of 9 and 8 sample the range with 0 to 126 for the cutoff and 0 to 120 for the
    // resonance.
    for (int cutoff = 0; cutoff < 128; cutoff += 9) {
        for (int resonance = 0; resonance < 128; resonance += 8) {
            ch.cutoff = static_cast<uint8_t>(cutoff);
            ch.resonance = static_cast<uint8_t>(resonance);
            compute_filter(ch);
            // 4096 stands for 1.0. When the input and both previous outputs are equal, the next
            // output is that value times the sum of the three coefficients, so a sum of 1.0 leaves
            // a constant signal unchanged. The 3 allows for rounding each coefficient on its own.
            EXPECT_NEAR(ch.filter_a0 + ch.filter_b0 + ch.filter_b1, 4096, 3) << cutoff << " " << resonance;
            EXPECT_GT(ch.filter_a0, 0);
            EXPECT_LT(ch.filter_b1, 0);
        }
    }
}

}  // namespace
