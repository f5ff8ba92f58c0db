// The virtual card on the virtual clock, programmed port by port as a driver
// would: the DSP handshake, the mixer, playback by DMA with its interrupts,
// pause, the output rate, and what reaches the card's outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "pc/audio_sink.h"
#include "pc/machine.h"
#include "pc/machine_testing.h"
#include "pc/pc.h"
#include "pc/sb16.h"

namespace {

constexpr uint16_t kBase = 0x220;
constexpr MachineTime kSample = kPicosPerSecond / 22050;

// Keeps what the card plays.
struct Capture final : AudioOut {
    std::vector<int16_t> samples;
    void play(const int16_t* s, size_t n) override { samples.insert(samples.end(), s, s + n); }
};

std::atomic<uint32_t> irqs{0};
bool acknowledge = true;

void card_handler() {
    irqs.fetch_add(1);
    if (acknowledge) {
        read_port(kBase + 0xE);
        read_port(kBase + 0xF);
    }
    write_port(0x20, 0x20);
}

void dsp(uint8_t v) { write_port(kBase + 0xC, v); }

uint8_t dsp_read() {
    for (int i = 0; i < 100 && !(read_port(kBase + 0xE) & 0x80); ++i) {
    }
    return read_port(kBase + 0xA);
}

void dma_channel(int channel, uint32_t address, uint32_t units, bool auto_init) {
    const bool high = channel >= 4;
    const int k = channel & 3;
    const uint32_t a = high ? address / 2 : address;
    const uint16_t address_port = high ? 0xC0 + 4 * k : 2 * k;
    static constexpr uint16_t kPage[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
    write_port(high ? 0xD4 : 0x0A, static_cast<uint8_t>(k | 4));
    write_port(high ? 0xD8 : 0x0C, 0);
    write_port(high ? 0xD6 : 0x0B, static_cast<uint8_t>(k | (auto_init ? 0x58 : 0x48)));
    write_port(address_port, a & 0xFF);
    write_port(address_port, (a >> 8) & 0xFF);
    write_port(kPage[channel], (address >> 16) & 0xFF);
    write_port(address_port + (high ? 2 : 1), (units - 1) & 0xFF);
    write_port(address_port + (high ? 2 : 1), ((units - 1) >> 8) & 0xFF);
    write_port(high ? 0xD4 : 0x0A, static_cast<uint8_t>(k));
}

class CardTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("BLASTER", "A220 I5 D1 H5 T6", 1);
        start(true);
    }
    void start(bool present) {
        MachineConfig config;
        config.clock = ClockKind::virtual_time;
        config.scan_out = false;
        config.sound_card = present;
        machine_start(config);
        ASSERT_NE(machine_sound_card(), nullptr);
        machine_sound_card()->add_output(&capture);
        irqs.store(0);
        acknowledge = true;
        set_interrupt_vector(0x0D, card_handler);
        write_port(0x21, static_cast<uint8_t>(read_port(0x21) & ~0x20));
        full_volume();
    }
    // Master and voice at full volume, as a driver sets them: the card then
    // plays its data as it is.
    static void full_volume() {
        for (uint8_t reg : {0x22, 0x04}) {
            write_port(kBase + 4, reg);
            write_port(kBase + 5, 0xFF);
        }
    }
    void TearDown() override {
        machine_stop();
        unsetenv("BLASTER");
    }
    void reset() {
        write_port(kBase + 6, 1);
        write_port(kBase + 6, 0);
    }
    // Plays `samples` sample periods from now and returns what came out.
    std::vector<int16_t> play_for(uint64_t samples) {
        capture.samples.clear();
        machine_run_for(samples * kSample + kSample / 2);
        return capture.samples;
    }
    Capture capture;
};

TEST_F(CardTest, ResetAnswersAndVersionIsFourPointFive) {
    EXPECT_EQ(read_port(kBase + 0xE) & 0x80, 0);  // nothing to read before a reset
    reset();
    EXPECT_EQ(read_port(kBase + 0xE) & 0x80, 0x80);
    EXPECT_EQ(read_port(kBase + 0xA), 0xAA);
    EXPECT_EQ(read_port(kBase + 0xE) & 0x80, 0);
    EXPECT_EQ(read_port(kBase + 0xC) & 0x80, 0);  // ready for commands
    dsp(0xE1);
    EXPECT_EQ(dsp_read(), 4);
    EXPECT_EQ(dsp_read(), 5);
}

TEST_F(CardTest, MixerRegistersReadBack) {
    for (uint8_t reg : {0x22, 0x04}) {
        write_port(kBase + 4, reg);
        write_port(kBase + 5, 0x5A);
        write_port(kBase + 4, 0x30);
        write_port(kBase + 4, reg);
        EXPECT_EQ(read_port(kBase + 5), 0x5A) << int(reg);
    }
    write_port(kBase + 4, 0x81);  // the card's channels: 8-bit 1, 16-bit 5
    EXPECT_EQ(read_port(kBase + 5), 0x22);
    write_port(kBase + 4, 0x00);  // reset: both volumes back to 0xCC
    write_port(kBase + 5, 0x00);
    EXPECT_EQ(machine_sound_card()->mixer_register(0x22), 0xCC);
    EXPECT_EQ(machine_sound_card()->mixer_register(0x04), 0xCC);
    write_port(kBase + 4, 0x80);  // line 5
    EXPECT_EQ(read_port(kBase + 5), 0x02);
}

void mixer(uint8_t reg, uint8_t value) {
    write_port(kBase + 4, reg);
    write_port(kBase + 5, value);
}

uint8_t mixer(uint8_t reg) {
    write_port(kBase + 4, reg);
    return read_port(kBase + 5);
}

// 80h and 81h take the line and channels the card has, one of a kind, and
// refuse anything else; the card then interrupts on the line selected.
TEST_F(CardTest, MixerSelectsOnlyLinesAndChannelsTheCardHas) {
    struct Case {
        uint8_t reg, value, reads;
    };
    const Case cases[] = {
        {0x80, 0x04, 0x04}, {0x80, 0x08, 0x08}, {0x80, 0x01, 0x01},
        {0x80, 0x00, 0x02}, {0x80, 0x06, 0x02}, {0x80, 0x12, 0x02},  // none, two, a stray bit: refused
        {0x81, 0x28, 0x28}, {0x81, 0x01, 0x01}, {0x81, 0x82, 0x82},
        {0x81, 0x00, 0x22}, {0x81, 0x03, 0x22}, {0x81, 0x24, 0x22},  // no 8-bit channel, two, channel 2
        {0x81, 0x62, 0x22}, {0x81, 0x12, 0x22},                      // two 16-bit channels, channel 4
    };
    for (const Case& c : cases) {
        mixer(0x80, 0x02);
        mixer(0x81, 0x22);
        mixer(c.reg, c.value);
        EXPECT_EQ(mixer(c.reg), c.reads) << std::hex << int(c.reg) << " " << int(c.value);
    }
    mixer(0x80, 0x04);  // line 7
    EXPECT_EQ(machine_sound_card()->resources().irq, 7);
    mixer(0x81, 0x08);  // 8-bit channel 3, no 16-bit one
    EXPECT_EQ(machine_sound_card()->resources().dma8, 3);
    EXPECT_EQ(machine_sound_card()->resources().dma16, -1);
}

// The master and voice volumes scale what the card plays: 2 dB a step of
// each nibble below 0Fh, left and right averaged for the card's one channel.
TEST_F(CardTest, MasterAndVoiceVolumesApplyToWhatItPlays) {
    auto gain = [](uint8_t reg) {
        auto level = [](int n) { return std::pow(10.0, -2.0 * (31 - (2 * n + 1)) / 20); };
        return (level(reg >> 4) + level(reg & 15)) / 2;
    };
    struct Case {
        uint8_t master, voice;
    };
    const Case cases[] = {{0xFF, 0xFF}, {0xEE, 0xFF}, {0xFF, 0xCC}, {0x88, 0xAA}, {0xF0, 0xFF}, {0x00, 0x00}};
    uint8_t* memory = linear_pointer(0x30000);
    for (int i = 0; i < 64; ++i) memory[i] = 0xC0;  // 16384 once centred
    for (const Case& c : cases) {
        mixer(0x22, c.master);
        mixer(0x04, c.voice);
        reset();
        dma_channel(1, 0x30000, 64, true);
        for (uint8_t b : {0xC6, 0x00, 63, 0}) dsp(b);
        const std::vector<int16_t> out = play_for(40);
        ASSERT_GE(out.size(), 30u);
        const double want = 16384 * gain(c.master) * gain(c.voice);
        EXPECT_NEAR(out[20], want, 1.0) << std::hex << int(c.master) << " " << int(c.voice);
        if (c.master == 0xFF && c.voice == 0xFF) {
            EXPECT_EQ(out[20], 16384);  // full volume changes nothing
        }
    }
}

TEST_F(CardTest, EightBitAutoInitPlaysTheBufferOverAndOverWithAnInterruptPerBlock) {
    uint8_t* memory = linear_pointer(0x30000);
    for (int i = 0; i < 100; ++i) memory[i] = static_cast<uint8_t>(i * 2);
    reset();
    dma_channel(1, 0x30000, 100, true);
    dsp(0x41);
    dsp(0x56);
    dsp(0x22);  // 22050 Hz
    dsp(0xC6);
    dsp(0x00);
    dsp(49);
    dsp(0);  // blocks of 50 samples
    const std::vector<int16_t> out = play_for(1010);
    EXPECT_EQ(irqs.load(), 20u);
    ASSERT_GE(out.size(), 1000u);
    // The data starts within a sample of the command, then repeats.
    size_t first = 0;
    while (first < out.size() && out[first] != -32768) ++first;
    ASSERT_LT(first, 3u);
    for (size_t i = first; i < 1000; ++i) {
        ASSERT_EQ(out[i], ((static_cast<int>((i - first) % 100) * 2) - 128) * 256) << i;
    }
}

TEST_F(CardTest, SixteenBitSignedSamplesAndTheSixteenBitAcknowledge) {
    int16_t* memory = reinterpret_cast<int16_t*>(linear_pointer(0x40000));
    for (int i = 0; i < 64; ++i) memory[i] = static_cast<int16_t>(i * 1000 - 32000);
    reset();
    dma_channel(5, 0x40000, 64, true);
    dsp(0xB6);
    dsp(0x10);
    dsp(31);
    dsp(0);  // blocks of 32 samples
    const std::vector<int16_t> out = play_for(650);
    EXPECT_EQ(irqs.load(), 20u);
    size_t first = 0;
    while (first < out.size() && out[first] != -32000) ++first;
    ASSERT_LT(first, 3u);
    for (size_t i = first; i < 640; ++i) ASSERT_EQ(out[i], static_cast<int>((i - first) % 64) * 1000 - 32000) << i;
}

TEST_F(CardTest, UnacknowledgedInterruptIsNotRaisedAgain) {
    reset();
    dma_channel(1, 0x30000, 100, true);
    dsp(0xC6);
    dsp(0x00);
    dsp(24);
    dsp(0);
    acknowledge = false;
    play_for(500);
    EXPECT_EQ(irqs.load(), 1u);
    write_port(kBase + 4, 0x82);
    EXPECT_EQ(read_port(kBase + 5) & 1, 1);  // still pending
    read_port(kBase + 0xE);                  // the 8-bit acknowledge
    EXPECT_EQ(read_port(kBase + 5) & 1, 0);
    play_for(30);
    EXPECT_EQ(irqs.load(), 2u);
}

TEST_F(CardTest, PauseHoldsThePositionAndContinueResumes) {
    reset();
    dma_channel(1, 0x30000, 4000, true);
    dsp(0xC6);
    dsp(0x00);
    dsp(0xFF);
    dsp(0x0F);
    play_for(100);
    dsp(0xD0);
    auto count = [] {
        write_port(0x0C, 0);
        const uint8_t low = read_port(0x03);
        return low | read_port(0x03) << 8;
    };
    const int paused_at = count();
    const std::vector<int16_t> silent = play_for(500);
    EXPECT_EQ(count(), paused_at);
    for (int16_t s : silent) ASSERT_EQ(s, 0);
    EXPECT_FALSE(machine_sound_card()->playing());
    dsp(0xD5);  // the 16-bit pause does not touch an 8-bit transfer
    dsp(0xD4);
    EXPECT_TRUE(machine_sound_card()->playing());
    play_for(200);
    const int moved = paused_at - count();
    EXPECT_GE(moved, 199);
    EXPECT_LE(moved, 201);
}

TEST_F(CardTest, OutputRateSetsTheSampleClock) {
    reset();
    dsp(0x41);
    dsp(0x2B);
    dsp(0x11);  // 11025 Hz
    EXPECT_EQ(machine_sound_card()->output_rate(), 11025u);
    const std::vector<int16_t> out = play_for(2000);  // 2000 periods at 22050 Hz
    EXPECT_GE(out.size(), 999u);
    EXPECT_LE(out.size(), 1001u);
}

TEST_F(CardTest, StereoFramesAreAveraged) {
    int16_t* memory = reinterpret_cast<int16_t*>(linear_pointer(0x40000));
    memory[0] = 1000;
    memory[1] = -3001;
    reset();
    dma_channel(5, 0x40000, 2, true);
    dsp(0xB6);
    dsp(0x30);  // signed stereo
    dsp(1);
    dsp(0);
    const std::vector<int16_t> out = play_for(10);
    ASSERT_GE(out.size(), 10u);
    EXPECT_EQ(out[5], -1000);
}

TEST_F(CardTest, AbsentCardAnswersNothingButItsClockStillRuns) {
    machine_stop();
    start(false);
    reset();
    EXPECT_EQ(read_port(kBase + 0xA), 0xFF);
    EXPECT_EQ(read_port(kBase + 0xE), 0xFF);
    const std::vector<int16_t> out = play_for(300);
    EXPECT_GE(out.size(), 299u);
    for (int16_t s : out) ASSERT_EQ(s, 0);
}

// The card sits only where a card of its kind can: the resources its mixer
// registers 80h and 81h can express, at one of its four bases.
TEST(CardResources, ComeFromBlasterWhereACardCanSit) {
    struct Case {
        const char* text;
        bool there;
        uint16_t base;
        int irq, dma8, dma16;
    };
    const Case cases[] = {
        {"A220 I5 D1 H5 T6", true, 0x220, 5, 1, 5},
        {"A240 I10 D3 H7", true, 0x240, 10, 3, 7},
        {"a280 i9 d0", true, 0x280, 9, 0, -1},
        {"A260 I7 D1 H4", true, 0x260, 7, 1, -1},  // no such 16-bit channel: none
        {"A220I7D3H6", true, 0x220, 7, 3, 6},
        {"A999 I5 D1", false}, {"A230 I5 D1", false}, {"A220", false}, {"", false}, {nullptr, false},
        {"A220 I0 D1", false}, {"A220 I1 D1", false}, {"A220 I2 D1", false},  // the machine's own lines
        {"A220 I3 D1", false}, {"A220 I11 D1", false},                         // lines it cannot select
        {"A220 I5 D2", false}, {"A220 I5 D4", false},                          // channels it cannot select
        {"A11111111111 I5 D1", false},
    };
    for (const Case& c : cases) {
        CardResources r;
        ASSERT_EQ(card_resources_from(c.text, &r), c.there) << (c.text ? c.text : "null");
        if (!c.there) continue;
        EXPECT_EQ(r.base, c.base) << c.text;
        EXPECT_EQ(r.irq, c.irq) << c.text;
        EXPECT_EQ(r.dma8, c.dma8) << c.text;
        EXPECT_EQ(r.dma16, c.dma16) << c.text;
    }
}

}  // namespace
