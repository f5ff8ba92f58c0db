// What each device finds wrong at power-off: what the program left otherwise
// than the BIOS had it, and what it did that the real part would not stand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/dma.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/sb16.h"

namespace {

std::vector<std::string> audit_of(const Device& device) {
    std::vector<std::string> faults;
    device.audit(&faults);
    return faults;
}

constexpr MachineTime kMicrosecond = 1'000'000;

TEST(PowerOffAudit, InterruptControllers) {
    Pic pic;
    EXPECT_TRUE(audit_of(pic).empty());
    pic.write(0xA1, 0xFB, 0);  // line 10 open
    pic.raise(10);
    ASSERT_EQ(pic.acknowledge(), 0x72);
    pic.write(0x20, 0x20, 0);  // an end of interrupt to the first controller only
    EXPECT_EQ(audit_of(pic), (std::vector<std::string>{
                                 "interrupt line 10 left in service (no end of interrupt to the second controller)",
                                 "interrupt masks F8/FB, the BIOS left F8/FF"}));
    pic.write(0xA0, 0x20, 0);
    pic.write(0xA1, 0xFF, 0);
    EXPECT_TRUE(audit_of(pic).empty());
}

TEST(PowerOffAudit, TimerRateAndUnlatchedReads) {
    Pic pic;
    Pit pit(pic);
    EXPECT_TRUE(audit_of(pit).empty());
    pit.write(0x43, 0x00, 0);  // latched: a sound reading
    pit.read(0x40, kMicrosecond);
    pit.read(0x40, 2 * kMicrosecond);
    EXPECT_TRUE(audit_of(pit).empty());
    pit.write(0x43, 0x30, 3 * kMicrosecond);  // a one-shot of 1000 counts
    pit.write(0x40, 0xE8, 4 * kMicrosecond);
    pit.write(0x40, 0x03, 5 * kMicrosecond);
    pit.read(0x40, 6 * kMicrosecond);  // the two bytes come from different moments
    EXPECT_EQ(audit_of(pit), (std::vector<std::string>{
                                 "timer channel 0 in mode 0, divisor 1000: the BIOS left mode 3, divisor 65536 (18.2 Hz)",
                                 "timer channel 0 read without a latch"}));
}

TEST(PowerOffAudit, DmaChannels) {
    DmaControllers dma;
    EXPECT_TRUE(audit_of(dma).empty());
    dma.write(0x0A, 0x05, 0);  // channel 1 masked, then programmed: sound
    dma.write(0x02, 0x00, 0);
    dma.write(0x0A, 0x01, 0);  // unmasked
    EXPECT_EQ(audit_of(dma), (std::vector<std::string>{"DMA channel 1 left unmasked"}));
    dma.write(0x03, 0x10, 0);  // programmed while unmasked
    dma.write(0x0A, 0x05, 0);
    EXPECT_EQ(audit_of(dma), (std::vector<std::string>{"DMA channel 1 programmed while unmasked"}));

    DmaControllers left_open(false, true);  // a program before left them unmasked
    EXPECT_TRUE(audit_of(left_open).empty());
}

TEST(PowerOffAudit, TheDspsResetPulseAndItsData) {
    struct Case {
        const char* name;
        MachineTime pulse;
        bool wait_for_data;
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"as the card needs", 3 * kMicrosecond, true, {}},
        {"a pulse of one port access", kMicrosecond, true, {"DSP reset pulse of 1 us (the card needs 3 us)"}},
        {"the answer read unawaited", 3 * kMicrosecond, false,
         {"DSP data read without waiting for the read status to say it is ready"}},
    };
    for (const Case& c : cases) {
        CardResources resources;
        ASSERT_TRUE(card_resources_from("A220 I5 D1 H5 T6", &resources));
        DmaControllers dma;
        Pic pic;
        SoundCard card(resources, &dma, pic, true, SoundCard::Quirks{});
        card.write(0x226, 1, 10 * kMicrosecond);
        card.write(0x226, 0, 10 * kMicrosecond + c.pulse);
        if (c.wait_for_data) {
            EXPECT_EQ(card.read(0x22E, 20 * kMicrosecond), 0xFF) << c.name;
        }
        EXPECT_EQ(card.read(0x22A, 21 * kMicrosecond), 0xAA) << c.name;
        EXPECT_EQ(audit_of(card), c.faults) << c.name;
    }
}

}  // namespace
