// The 8237 pair as a device: registers through the flip-flop, terminal count,
// auto-initialise, page registers and the 16-bit addressing.
#include <gtest/gtest.h>

#include <cstring>

#include "pc/device.h"
#include "pc/dma.h"

namespace {

// The channel is masked first and unmasked last, so no unit can move while its address, page and
// count are half written. Channels 4 to 7 belong to the second controller, and count is the number
// of units minus one.
void program(DmaControllers& dma, int channel, uint8_t mode, uint16_t address, uint8_t page, uint16_t count) {
    const bool high = channel >= 4;
    const int k = channel & 3;
    const uint16_t mask = high ? 0xD4 : 0x0A, mode_port = high ? 0xD6 : 0x0B, flip = high ? 0xD8 : 0x0C;
    // Channel 5 gives k = 1, hence address port 0xC4 and count port 0xC6; channel 1 gives ports 2
    // and 3.
    const uint16_t address_port = high ? 0xC0 + 4 * k : 2 * k;
    const uint16_t count_port = address_port + (high ? 2 : 1);
    static constexpr uint16_t kPage[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
    dma.write(mask, static_cast<uint8_t>(k | 4), 0);
    // Makes the next byte count as a low one. The two address bytes then flip it twice, which
    // leaves it right for the count as well.
    dma.write(flip, 0, 0);
    dma.write(mode_port, static_cast<uint8_t>(k | mode), 0);
    dma.write(address_port, address & 0xFF, 0);
    dma.write(address_port, address >> 8, 0);
    dma.write(kPage[channel], page, 0);
    dma.write(count_port, count & 0xFF, 0);
    dma.write(count_port, count >> 8, 0);
    dma.write(mask, static_cast<uint8_t>(k), 0);
}

uint16_t read_count(DmaControllers& dma, int channel) {
    const bool high = channel >= 4;
    const uint16_t port = high ? 0xC2 + 4 * (channel & 3) : 2 * channel + 1;
    dma.write(high ? 0xD8 : 0x0C, 0, 0);
    // The low byte is read in a statement of its own, since the operands of | have no fixed order
    // and each read advances the flip-flop.
    const uint8_t low = dma.read(port, 0);
    return static_cast<uint16_t>(low | dma.read(port, 0) << 8);
}

TEST(Dma, OwnsTheControllerAndPagePortsOnly) {
    DmaControllers dma;
    for (uint16_t port : {0x00, 0x0F, 0xC0, 0xC6, 0xDE, 0x81, 0x82, 0x83, 0x87, 0x89, 0x8A, 0x8B, 0x8F}) {
        EXPECT_TRUE(dma.owns_port(port)) << std::hex << port;
    }
    // The second controller answers on even ports only, so 0xC1 and 0xDF are refused, as are 0x80
    // and 0x84, which hold no channel's page.
    for (uint16_t port : {0x10, 0x20, 0x21, 0x40, 0x60, 0x80, 0x84, 0xC1, 0xDF, 0xE0, 0x220}) {
        EXPECT_FALSE(dma.owns_port(port)) << std::hex << port;
    }
}

TEST(Dma, RegistersAreWrittenAndReadLowByteFirst) {
    DmaControllers dma;
    program(dma, 3, 0x58, 0xBEEF, 0x07, 0x1234);
    EXPECT_EQ(read_count(dma, 3), 0x1234);
    EXPECT_EQ(dma.channel(3).base_address, 0xBEEF);
    EXPECT_EQ(dma.read(0x82, 0), 0x07);
    // Without clearing the flip-flop the bytes come in the order it is in.
    dma.write(0x0C, 0, 0);
    EXPECT_EQ(dma.read(0x06, 0), 0xEF);
    EXPECT_EQ(dma.read(0x07, 0), 0x12);  // the flip-flop is shared by the whole controller
}

TEST(Dma, TransfersCountDownAndReloadOrStopAtTerminalCount) {
    struct Case {
        uint8_t mode;
        bool reloads;
    };
    for (const Case c : {Case{0x58, true}, Case{0x48, false}}) {
        DmaControllers dma;
        uint8_t* memory = physical_memory();
        for (int i = 0; i < 4; ++i) memory[0x25000 + i] = static_cast<uint8_t>(0x10 + i);
        program(dma, 1, c.mode, 0x5000, 0x02, 3);  // four bytes at 0x25000
        uint16_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(dma.read_unit(1, &unit));
            EXPECT_EQ(unit, 0x10 + i);
            // A count of 3 means four units: it reads 2, 1, 0, and the fourth transfer either
            // reloads 3 or leaves it wrapped to 0xFFFF.
            EXPECT_EQ(read_count(dma, 1), i < 3 ? 2 - i : (c.reloads ? 3 : 0xFFFF));
        }
        EXPECT_EQ(dma.read(0x08, 0) & 0x02, 0x02);  // terminal count of channel 1
        EXPECT_EQ(dma.read(0x08, 0) & 0x02, 0);     // cleared by reading
        // Only the auto-initialised channel can give a fifth unit, and that is the first byte
        // again.
        EXPECT_EQ(dma.read_unit(1, &unit), c.reloads);
        if (c.reloads) {
            EXPECT_EQ(unit, 0x10);
        }
    }
}

TEST(Dma, SixteenBitChannelsMoveWordsAcrossTheirWordAddress) {
    DmaControllers dma;
    uint8_t* memory = physical_memory();
    memory[0x33000] = 0x34;
    memory[0x33001] = 0x12;
    memory[0x33002] = 0x78;
    memory[0x33003] = 0x56;
    // Byte address 0x33000: word address 0x19800, page 0x03 (its low bit unused).
    program(dma, 5, 0x58, 0x9800, 0x03, 1);
    // The address register counts words: 0x9800 doubled is 0x13000, and page 0x03 without its low
    // bit adds 0x20000.
    EXPECT_EQ(dma.physical_address(5), 0x33000u);
    uint16_t unit = 0;
    ASSERT_TRUE(dma.read_unit(5, &unit));
    EXPECT_EQ(unit, 0x1234);
    ASSERT_TRUE(dma.read_unit(5, &unit));
    EXPECT_EQ(unit, 0x5678);
    EXPECT_EQ(dma.physical_address(5), 0x33000u);  // reloaded
}

TEST(Dma, NothingMovesWhenMaskedOrNotReadingMemory) {
    DmaControllers dma;
    uint16_t unit = 0xAAAA;
    EXPECT_FALSE(dma.read_unit(1, &unit));  // masked since power-on
    program(dma, 1, 0x54, 0, 0x02, 10);     // device-to-memory
    EXPECT_FALSE(dma.read_unit(1, &unit));
    program(dma, 1, 0x58, 0, 0x02, 10);
    dma.write(0x0F, 0x02, 0);  // mask all: channel 1 only
    EXPECT_FALSE(dma.read_unit(1, &unit));
    dma.write(0x0E, 0, 0);     // clear all masks
    EXPECT_TRUE(dma.read_unit(1, &unit));
    dma.write(0x0D, 0, 0);     // master clear masks everything again
    EXPECT_FALSE(dma.read_unit(1, &unit));
    // Still the byte from the one successful read, so the refused call after it left unit alone.
    EXPECT_EQ(unit, physical_memory()[0x20000]);
}

TEST(Dma, AddressesBeyondMemoryReadAsOpenBus) {
    DmaControllers dma;
    // Channel 0 points at 0xFFFFFF and channel 7 at 0xFFFFFE; a count of 0 still moves one unit.
    program(dma, 0, 0x58, 0xFFFF, 0xFF, 0);
    program(dma, 7, 0x58, 0xFFFF, 0xFF, 0);
    uint16_t unit = 0;
    ASSERT_TRUE(dma.read_unit(0, &unit));
    EXPECT_EQ(unit, 0xFF);
    ASSERT_TRUE(dma.read_unit(7, &unit));
    EXPECT_EQ(unit, 0xFFFF);
}

TEST(Dma, DecrementModeWalksDown) {
    DmaControllers dma;
    uint8_t* memory = physical_memory();
    memory[0x21000] = 1;
    memory[0x20FFF] = 2;
    // Mode 0x78 is 0x58 with the decrement bit 0x20 added, so the second byte comes from 0x20FFF.
    program(dma, 2, 0x78, 0x1000, 0x02, 1);
    uint16_t a = 0, b = 0;
    ASSERT_TRUE(dma.read_unit(2, &a));
    ASSERT_TRUE(dma.read_unit(2, &b));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

}  // namespace
