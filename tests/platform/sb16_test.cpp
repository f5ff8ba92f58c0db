// The virtual card on the virtual clock, programmed port by port as a driver
// would: the DSP handshake, the mixer, playback by DMA with its interrupts,
// pause, the output rate, and what reaches the card's outputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/audio_out.h"
#include "platform/machine.h"
#include "platform/machine_testing.h"
#include "platform/pc.h"
#include "platform/sb16.h"

namespace {

// Offsets from here: 4 and 5 are mixer index and data, 6 is reset, 0xA is DSP data, 0xC takes
// commands, and reading 0xE or 0xF acknowledges the 8-bit or 16-bit interrupt.
constexpr uint16_t kBase = 0x220;
constexpr MachineTime kSample = kPicosPerSecond / 22050;

// Keeps what the card plays.
struct Capture final : AudioOut {
    std::vector<int16_t> samples;
    void play(const int16_t* s, size_t n) override { samples.insert(samples.end(), s, s + n); }
};

std::atomic<uint32_t> irqs{0};
// When false, card_handler leaves the card's request pending, which the unacknowledged-interrupt
// test relies on. start sets it back to true.
bool acknowledge = true;

void card_handler() {
    irqs.fetch_add(1);
    if (acknowledge) {
        read_port(kBase + 0xE);
        read_port(kBase + 0xF);
    }
    // The end of interrupt goes to the controller in either case, so a missing second interrupt is
    // due to the card and not to a controller still in service.
    write_port(0x20, 0x20);
}

void dsp(uint8_t v) { write_port(kBase + 0xC, v); }

uint8_t dsp_read() {
    // Waits at most 100 polls for the data-ready bit, then reads anyway, so a silent card fails
    // the comparison instead of hanging the test.
    for (int i = 0; i < 100 && !(read_port(kBase + 0xE) & 0x80); ++i) {
    }
    return read_port(kBase + 0xA);
}

// Channels 4 to 7 count in 16-bit words, so `units` is bytes on a low channel and words on a high
// one. For channel 5 at 0x40000 the address registers get the word address 0x20000 cut to 16 bits,
// that is 0, while the page register gets 4 from the byte address.
void dma_channel(int channel, uint32_t address, uint32_t units, bool auto_init) {
    const bool high = channel >= 4;
    const int k = channel & 3;
    const uint32_t a = high ? address / 2 : address;
    const uint16_t address_port = high ? 0xC0 + 4 * k : 2 * k;
    static constexpr uint16_t kPage[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
    // The channel stays masked until the last write, so no transfer can run on a half-written
    // address or count.
    write_port(high ? 0xD4 : 0x0A, static_cast<uint8_t>(k | 4));
    // Resets the low/high byte toggle; the address and count pairs below depend on starting with
    // the low byte.
    write_port(high ? 0xD8 : 0x0C, 0);
    write_port(high ? 0xD6 : 0x0B, static_cast<uint8_t>(k | (auto_init ? 0x58 : 0x48)));
    write_port(address_port, a & 0xFF);
    write_port(address_port, (a >> 8) & 0xFF);
    write_port(kPage[channel], (address >> 16) & 0xFF);
    // The controller holds the count less one: 100 units are written as 99.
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
    }
    void TearDown() override {
        // The machine stops while `capture` still exists, since the card was given a pointer to
        // it.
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
        // The extra half period puts the end between two sample ticks, so rounding cannot add or
        // lose a sample.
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
        // Another index is selected before reading back, so the value must come from the register
        // itself.
        write_port(kBase + 4, reg);
        write_port(kBase + 5, 0x5A);
        write_port(kBase + 4, 0x30);
        write_port(kBase + 4, reg);
        EXPECT_EQ(read_port(kBase + 5), 0x5A) << int(reg);
    }
    write_port(kBase + 4, 0x81);  // the card's channels: 8-bit 1, 16-bit 5
    // One bit per channel: bit 1 for channel 1 and bit 5 for channel 5 make 0x22.
    EXPECT_EQ(read_port(kBase + 5), 0x22);
    write_port(kBase + 4, 0x80);  // line 5
    EXPECT_EQ(read_port(kBase + 5), 0x02);
}

TEST_F(CardTest, EightBitAutoInitPlaysTheBufferOverAndOverWithAnInterruptPerBlock) {
    uint8_t* memory = linear_pointer(0x30000);
    for (int i = 0; i < 100; ++i) memory[i] = static_cast<uint8_t>(i * 2);
    reset();
    dma_channel(1, 0x30000, 100, true);
    // The rate goes high byte first, 0x5622 = 22050, whereas the block length after the play
    // command goes low byte first and less one.
    dsp(0x41);
    dsp(0x56);
    dsp(0x22);  // 22050 Hz
    dsp(0xC6);
    dsp(0x00);
    dsp(49);
    dsp(0);  // blocks of 50 samples
    const std::vector<int16_t> out = play_for(1010);
    // 1010 samples hold 20 whole blocks of 50.
    EXPECT_EQ(irqs.load(), 20u);
    ASSERT_GE(out.size(), 1000u);
    // The data starts within a sample of the command, then repeats.
    size_t first = 0;
    while (first < out.size() && out[first] != -32768) ++first;
    ASSERT_LT(first, 3u);
    for (size_t i = first; i < 1000; ++i) {
        // Unsigned bytes are centred on 128 and scaled by 256: byte 0 gives -32768 and byte 198
        // gives 17920.
        ASSERT_EQ(out[i], ((static_cast<int>((i - first) % 100) * 2) - 128) * 256) << i;
    }
}

TEST_F(CardTest, SixteenBitSignedSamplesAndTheSixteenBitAcknowledge) {
    int16_t* memory = reinterpret_cast<int16_t*>(linear_pointer(0x40000));
    for (int i = 0; i < 64; ++i) memory[i] = static_cast<int16_t>(i * 1000 - 32000);
    reset();
    dma_channel(5, 0x40000, 64, true);
    // No rate has been sent, so the 20 blocks of 32 in 650 periods also depend on the card's rate
    // after reset being 22050 Hz.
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
    // Twenty blocks of 25 samples have gone by, yet the pending request lets just one interrupt
    // through.
    EXPECT_EQ(irqs.load(), 1u);
    write_port(kBase + 4, 0x82);
    EXPECT_EQ(read_port(kBase + 5) & 1, 1);  // still pending
    read_port(kBase + 0xE);                  // the 8-bit acknowledge
    EXPECT_EQ(read_port(kBase + 5) & 1, 0);
    play_for(30);
    // Exactly one more, because the handler still does not acknowledge and the new request blocks
    // those after it.
    EXPECT_EQ(irqs.load(), 2u);
}

TEST_F(CardTest, PauseHoldsThePositionAndContinueResumes) {
    reset();
    dma_channel(1, 0x30000, 4000, true);
    dsp(0xC6);
    dsp(0x00);
    // A block of 0x0FFF + 1 = 4096 samples is longer than everything played here, so no block
    // interrupt comes into the test.
    dsp(0xFF);
    dsp(0x0F);
    play_for(100);
    dsp(0xD0);
    auto count = [] {
        // Resets the byte toggle so that the first read of channel 1's count is the low byte.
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
    // The DMA count runs downwards, so the earlier reading is the larger; one sample either way
    // allows for where the resume falls in a period.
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
    // The sum -2001 halves towards zero to -1000; an arithmetic shift would give -1001. Index 5
    // lies past the start-up delay, and the one-frame buffer repeats the same value.
    EXPECT_EQ(out[5], -1000);
}

TEST_F(CardTest, AbsentCardAnswersNothingButItsClockStillRuns) {
    // SetUp has already started a machine with the card, so it is replaced here; TearDown stops
    // the second one.
    machine_stop();
    start(false);
    reset();
    EXPECT_EQ(read_port(kBase + 0xA), 0xFF);
    EXPECT_EQ(read_port(kBase + 0xE), 0xFF);
    const std::vector<int16_t> out = play_for(300);
    EXPECT_GE(out.size(), 299u);
    for (int16_t s : out) ASSERT_EQ(s, 0);
}

// ---- the outputs ---------------------------------------------------------------------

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
    // Asking for more than is queued fills the rest with zeros and leaves the queue empty.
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
        // The middle cases leave 1323 - 512 - 683 = 128 samples for the card flush. Small buffers
        // hit the ceiling of 882 samples (40 ms), and 2048 hits the floor of 64.
        EXPECT_EQ(HostAudioOut::queue_capacity(c.device), c.capacity) << c.device;
    }
    BoundedSampleQueue q(8);
    const int16_t in[] = {1, 2, 3, 4, 5, 6};
    q.push(in, 6);
    // Shrinking below the current fill drops the oldest samples, so 5 and 6 remain.
    q.set_capacity(2);
    int16_t out[3];
    q.pop(out, 3);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 6);
    EXPECT_EQ(out[2], 0);
}

TEST(CardOutput, WavFileHasItsSizesAlsoBeforeItIsClosed) {
    const std::string path = ::testing::TempDir() + "amour_card_out.wav";
    // Reads the header through a second handle while the writer is open. A failed ASSERT leaves
    // only the lambda, and the unchanged values then fail the checks after it.
    auto size_fields = [&](uint32_t* riff, uint32_t* data, long* length) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        uint8_t h[44];
        // The cast comes before the shift by 24, since a byte of 128 or more would overflow a
        // signed int.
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
    // The RIFF size covers the file less its first 8 bytes: 36 header bytes plus the data.
    EXPECT_EQ(riff, 36u + 44100u);
    EXPECT_EQ(length, 44 + 44100);
    out.play(second.data(), 10);
    out.close();
    size_fields(&riff, &data, &length);
    EXPECT_EQ(data, 44120u);
    EXPECT_EQ(length, 44 + 44120);
}

TEST(CardResources, ComeFromBlasterWithDefaultsForTheRest) {
    // The base is read as hexadecimal, the line and channels as decimal.
    const CardResources a = card_resources_from("A240 I10 D3 H7");
    EXPECT_EQ(a.base, 0x240);
    EXPECT_EQ(a.irq, 10);
    EXPECT_EQ(a.dma8, 3);
    EXPECT_EQ(a.dma16, 7);
    const CardResources b = card_resources_from("i7 T4");
    EXPECT_EQ(b.base, 0x220);
    EXPECT_EQ(b.irq, 7);
    EXPECT_EQ(b.dma8, 1);
    EXPECT_EQ(b.dma16, 5);
    EXPECT_EQ(card_resources_from("A220 I5 D1").dma16, 5);
    // An H channel below 4 is not a 16-bit one and gives -1, while a missing H falls back to 5.
    EXPECT_EQ(card_resources_from("A220 I5 D1 H2").dma16, -1);
    EXPECT_EQ(card_resources_from(nullptr).base, 0x220);
}

}  // namespace
