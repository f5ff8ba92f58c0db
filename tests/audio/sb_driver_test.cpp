// The card driver: BLASTER, the DMA buffer's half, the play position from the
// controller's count, and what it programs into the controllers, the
// interrupt controllers and the card.
#include <gtest/gtest.h>

#include <string>

#include "audio/sb_driver.h"
#include "card_machine.h"
#include "pc/dma.h"
#include "pc/sb16.h"

using namespace audio_test;

namespace {

TEST(SbParseBlaster, ReadsTheResources) {
    struct Case {
        const char* text;
        int32_t base, irq, dma8, dma16, high;
        uint8_t vector;
    };
    const Case cases[] = {
        {"A220 I5 D1 H5 T6", 0x220, 5, 1, 5, 0, 0x0D},
        {"a240 i10 d3", 0x240, 10, 3, -1, 1, 0x72},
        {"T6 P330 A220 I7 D0 H7", 0x220, 7, 0, 7, 0, 0x0F},
        {"  A2a0   I15 D3 H6 ", 0x2A0, 15, 3, 6, 1, 0x77},
        {"A220I5D1", 0x220, 5, 1, -1, 0, 0x0D},      // no spaces needed where hex digits end
        {"A220 I5 D1 H4", 0x220, 5, 1, -1, 0, 0x0D},  // H outside 5-7: no 16-bit channel
        {"A220 I5 D1 H8", 0x220, 5, 1, -1, 0, 0x0D},
        {"A220 I5 D1 H", 0x220, 5, 1, -1, 0, 0x0D},
        {"A22000 I5 D1", 0x2200, 5, 1, -1, 0, 0x0D},  // four hex digits at most
        {"A220 I0075 D1", 0x220, 7, 1, -1, 0, 0x0F},  // three decimal digits at most
        {"A220 E620 I3 D1", 0x220, 3, 1, -1, 0, 0x0B},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(sb_parse_blaster_text(c.text), 0) << c.text;
        const SbDriver& sb = sb_driver_state();
        EXPECT_EQ(sb.sb_base, c.base) << c.text;
        EXPECT_EQ(sb.sb_irq, c.irq) << c.text;
        EXPECT_EQ(sb.sb_dma8, c.dma8) << c.text;
        EXPECT_EQ(sb.sb_dma16, c.dma16) << c.text;
        EXPECT_EQ(sb.sb_irq_high, c.high) << c.text;
        EXPECT_EQ(sb_irq_vector(), c.vector) << c.text;
    }
}

TEST(SbParseBlaster, RefusesUnusableSettings) {
    const char* const cases[] = {
        nullptr, "", "   ", "A220 D1", "A220 I5", "I5 D1 H5",
        "A I5 D1",        // A without digits
        "A220 I D1",      // I without digits
        "A220 I16 D1",    // line beyond 15
        "A220 I0 D1", "A220 I1 D1", "A220 I2 D1",  // the timer's, the keyboard's, the cascade
        "A220 I0005 D1",  // line 0 in three digits
        "A220 I5 D4",     // 8-bit channel beyond 3
        "A220D1I5",       // D1 is taken as hex digits of the base
        "X220 Y5 Z1",
        "T6A220 I5 D1",   // an unknown letter hides the rest of its word
    };
    for (const char* text : cases) EXPECT_EQ(sb_parse_blaster_text(text), 1) << (text ? text : "null");
}

// Where the text puts the virtual PC's card, the driver looks: with spaces
// or without, in any case, with other fields among them.
TEST(SbParseBlaster, LooksWhereTheCardSits) {
    const char* const cases[] = {
        "A220 I5 D1 H5 T6", "A220I5D1H5T6", "A220I7D3H6", "a240i10d3h7", "A260 I9 D0",
        "T6 P330 A280 I7 D1 H6", "  A220   I5   D1  ", "A220 I5 D1 H4", "A240I5 D3H5",
    };
    for (const char* text : cases) {
        CardResources card;
        ASSERT_TRUE(card_resources_from(text, &card)) << text;
        ASSERT_EQ(sb_parse_blaster_text(text), 0) << text;
        const SbDriver& sb = sb_driver_state();
        EXPECT_EQ(sb.sb_base, card.base) << text;
        EXPECT_EQ(sb.sb_irq, card.irq) << text;
        EXPECT_EQ(sb.sb_dma8, card.dma8) << text;
        EXPECT_EQ(sb.sb_dma16, card.dma16) << text;
    }
}

TEST(SbParseBlaster, ReadsTheEnvironment) {
    setenv("BLASTER", "A240 I7 D3 H6", 1);
    EXPECT_EQ(sb_parse_blaster(), 0);
    EXPECT_EQ(sb_driver_state().sb_base, 0x240);
    unsetenv("BLASTER");
    EXPECT_EQ(sb_parse_blaster(), 1);
}

TEST(SbDmaBuffer, UsesTheHalfThatCrossesNoPage) {
    struct Case {
        uint32_t base, bytes, expected;
    };
    const Case cases[] = {
        {0x1F000, 16384, 0x23000},
        {0x10000, 16384, 0x10000},
        {0x1C000, 16384, 0x1C000},  // ends at 0x1FFFF
        {0x1C010, 16384, 0x20010},
        {0x1E000, 8192, 0x1E000},
        {0x1E010, 8192, 0x20010},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sb_dma_buffer_half(c.base, c.bytes), c.expected) << std::hex << c.base;
    }
}

class SbDriverTest : public CardMachineTest {};

TEST_F(SbDriverTest, AllocatesFromConventionalMemoryAndFreesIt) {
    start({});
    // A first block of 0xF00 paragraphs puts the next one at 0x1F000.
    LowMemoryBlock filler;
    ASSERT_TRUE(alloc_low_memory(0xF00, &filler));
    ASSERT_EQ(filler.segment, 0x1000);
    EXPECT_EQ(sb_alloc_dma_buffer(0), 0u);
    EXPECT_EQ(sb_alloc_dma_buffer(32769), 0u);
    EXPECT_EQ(sb_alloc_dma_buffer(16384), 0x23000u);
    EXPECT_NE(sb_driver_state().low_memory_selector, 0);
    sb_free_dma_buffer();
    EXPECT_EQ(sb_driver_state().low_memory_selector, 0);
    // The same place is free again.
    EXPECT_EQ(sb_alloc_dma_buffer(16384), 0x23000u);
    sb_free_dma_buffer();
    free_low_memory(filler.selector);
}

TEST_F(SbDriverTest, ResetFindsTheCardAndItsVersion) {
    start({});
    ASSERT_EQ(sb_parse_blaster(), 0);
    ASSERT_EQ(sb_reset_dsp(), 0);
    EXPECT_EQ(sb_driver_state().dsp_major, 4);
    EXPECT_EQ(sb_driver_state().dsp_minor, 5);
    EXPECT_EQ(sb_dsp_is_v4(), 1);
    EXPECT_EQ(sb_supports_16bit(), 1);

    sb_mixer_max_volume();
    for (uint8_t reg : {0x22, 0x04}) {
        write_port(0x224, reg);
        EXPECT_EQ(read_port(0x225), 0xFF) << int(reg);
    }
}

TEST_F(SbDriverTest, NoCardAnswersNoReset) {
    CardSetup setup;
    setup.sound_card = false;
    start(setup);
    ASSERT_EQ(sb_parse_blaster(), 0);
    EXPECT_EQ(sb_reset_dsp(), 2);
    EXPECT_EQ(sb_driver_state().dsp_major, 0);
    EXPECT_EQ(sb_dsp_is_v4(), 0);
    EXPECT_EQ(audio_start(), 1);
}

TEST_F(SbDriverTest, PositionComesFromTheCountingDownController) {
    struct Case {
        int32_t sixteen;
        uint32_t bytes;
        uint16_t count;
        uint32_t position;
    };
    const Case cases[] = {
        {1, 16384, 8191, 0},      {1, 16384, 0, 16382},      {1, 16384, 4095, 8192},
        {1, 16384, 8192, 16384},  {1, 16384, 0xFFFF, 16384}, {0, 8192, 8191, 0},
        {0, 8192, 0, 8191},       {0, 8192, 8192, 8192},
    };
    CardSetup setup;
    setup.port_cost = 0;  // no time passes: the count stays where it is put
    start(setup);
    ASSERT_EQ(sb_parse_blaster(), 0);
    EXPECT_EQ(sb_dma_position(), 0u);  // no transfer yet
    for (const Case& c : cases) {
        sb_start_autoinit(0x20000, c.bytes, c.bytes / 4, c.sixteen);
        const uint16_t count_port = c.sixteen ? 0xC6 : 0x03;
        write_port(c.sixteen ? 0xD8 : 0x0C, 0);
        write_port(count_port, static_cast<uint8_t>(c.count & 0xFF));
        write_port(count_port, static_cast<uint8_t>(c.count >> 8));
        EXPECT_EQ(sb_dma_position(), c.position) << c.sixteen << " count " << c.count;
    }
    sb_stop();
    EXPECT_EQ(sb_dma_position(), 0u);
}

TEST_F(SbDriverTest, SixteenBitChannelFiveIsProgrammedThroughItsPorts) {
    start({});
    ASSERT_EQ(sb_parse_blaster(), 0);
    ASSERT_EQ(sb_reset_dsp(), 0);
    sb_start_autoinit(0x23000, 16384, 4096, 1);
    const DmaControllers& dma = *machine_dma_controllers();
    const DmaControllers::Channel& ch = dma.channel(5);
    EXPECT_EQ(ch.mode, 0x59);              // port 0xD6: single, auto-initialise, read, channel 1
    EXPECT_EQ(ch.base_address, 0x1800);    // port 0xC4: word address 0x11800, low 16 bits
    EXPECT_EQ(ch.page, 0x02);              // port 0x8B
    EXPECT_EQ(ch.base_count, 8191);        // port 0xC6: 8192 words
    EXPECT_FALSE(ch.masked);
    EXPECT_EQ(dma.physical_address(5), 0x23000u);
    EXPECT_TRUE(dma.channel(1).masked);    // the 8-bit channel is left alone
    EXPECT_TRUE(machine_sound_card()->playing());

    sb_stop();
    EXPECT_TRUE(dma.channel(5).masked);
    EXPECT_FALSE(machine_sound_card()->playing());
    EXPECT_EQ(sb_driver_state().dma_bytes, 0u);
}

void test_handler() {}

TEST_F(SbDriverTest, EightBitChannelThreeOnLineTen) {
    CardSetup setup;
    setup.blaster = "a240 i10 d3";
    start(setup);
    ASSERT_EQ(sb_parse_blaster(), 0);
    ASSERT_EQ(sb_reset_dsp(), 0);
    EXPECT_EQ(sb_supports_16bit(), 0);

    write_port(0x21, 0xFF);
    write_port(0xA1, 0xFF);
    const InterruptVector before = get_interrupt_vector(0x72);
    sb_install_irq(test_handler);
    EXPECT_EQ(get_interrupt_vector(0x72).handler, test_handler);
    EXPECT_EQ(read_port(0xA1), 0xFB);  // line 10 = bit 2 of the second controller
    EXPECT_EQ(read_port(0x21), 0xFB);  // the cascade, line 2
    EXPECT_TRUE(interrupts_enabled());

    sb_start_autoinit(0x30000, 8192, 2048, 0);
    const DmaControllers::Channel& ch = machine_dma_controllers()->channel(3);
    EXPECT_EQ(ch.mode, 0x5B);
    EXPECT_EQ(ch.base_address, 0x0000);
    EXPECT_EQ(ch.page, 0x03);  // port 0x82
    EXPECT_EQ(ch.base_count, 8191);
    EXPECT_FALSE(ch.masked);

    sb_stop();
    sb_restore_irq();
    EXPECT_EQ(get_interrupt_vector(0x72).handler, before.handler);
    EXPECT_EQ(read_port(0xA1), 0xFF);
    EXPECT_EQ(read_port(0x21), 0xFB);  // the cascade stays open
    sb_restore_irq();                  // a second restore does nothing
    EXPECT_EQ(read_port(0xA1), 0xFF);
}

TEST_F(SbDriverTest, InterruptsArriveOncePerQuarterOfTheRing) {
    start({});
    ASSERT_EQ(audio_start(), 0);
    const uint32_t first = audio_irq_count();
    // 8192 samples at 22050 Hz: four blocks of 2048 in 372 ms.
    machine_run_for(ms(372) + ms(1) / 2);
    EXPECT_EQ(audio_irq_count() - first, 4u);
    machine_run_for(ms(93));
    EXPECT_EQ(audio_irq_count() - first, 5u);
}

// On each stricter machine the driver brings the card to the show's rate,
// with its ring in one DMA page where the controller reads it, and the
// card's interrupts arrive: every guard of the driver has its variant.
TEST_F(SbDriverTest, StartsTheCardOnEveryStricterMachine) {
    struct Case {
        const char* name;
        HardwareVariants hardware;
        uint32_t ring;  // where the 16 KiB ring lands
    };
    const Case cases[] = {
        {"default", {}, 0x10000},
        {"busy-dsp", {.busy_dsp = true}, 0x10000},
        {"slow-reset", {.slow_reset = true}, 0x10000},
        {"card-rate", {.card_rate = true}, 0x10000},
        {"flip-flop-high", {.flip_flop_high = true}, 0x10000},
        {"ring-crossing", {.ring_crossing = true}, 0x3F000 + 16384},  // the second half: the first crosses 40000h
        {"all", {true, true, true, true, true, true, true}, 0x3F000 + 16384},
    };
    for (const Case& c : cases) {
        CardSetup setup;
        setup.hardware = c.hardware;
        start(setup);
        ASSERT_EQ(audio_start(), 0) << c.name;
        EXPECT_EQ(machine_sound_card()->output_rate(), 22050u) << c.name;
        EXPECT_TRUE(machine_sound_card()->playing()) << c.name;
        const uint32_t reading = machine_dma_controllers()->physical_address(5);
        EXPECT_TRUE(reading >= c.ring && reading < c.ring + 16384) << c.name << std::hex << " " << reading;
        const uint32_t first = audio_irq_count();
        machine_run_for(ms(372) + ms(1) / 2);
        EXPECT_EQ(audio_irq_count() - first, 4u) << c.name;
        stop_card_machine();
    }
}

TEST_F(SbDriverTest, SingleTransferPlaysOnceAndStops) {
    CardSetup setup;
    setup.blaster = "A220 I5 D1";
    start(setup);
    ASSERT_EQ(audio_start(), 0);  // installs the handler that counts
    sb_stop();
    const uint32_t first = audio_irq_count();
    sb_start_single(0x30000, 1000);
    EXPECT_EQ(machine_dma_controllers()->channel(1).mode, 0x49);
    machine_run_for(ms(200));
    EXPECT_EQ(audio_irq_count() - first, 1u);
    EXPECT_FALSE(machine_sound_card()->playing());
    EXPECT_TRUE(machine_dma_controllers()->channel(1).masked);  // terminal count without auto-initialise
}

}  // namespace
