// The stricter machines of --hardware, each quirk on its own device: what a
// driver meets there that the default machine spares it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "pc/dma.h"
#include "pc/machine.h"
#include "pc/machine_testing.h"
#include "pc/pc.h"
#include "pc/sb16.h"

namespace {

constexpr uint16_t kBase = 0x220;
constexpr MachineTime kMicro = 1'000'000;

class VariantTest : public ::testing::Test {
protected:
    void start(const HardwareVariants& hardware, MachineTime port_cost = kMicro) {
        setenv("BLASTER", "A220 I5 D1 H5 T6", 1);
        MachineConfig config;
        config.hardware = hardware;
        config.port_cost = port_cost;
        machine_start(config);
    }
    void TearDown() override {
        machine_stop();
        unsetenv("BLASTER");
    }
    static void reset_dsp() {
        write_port(kBase + 6, 1);
        write_port(kBase + 6, 0);
    }
    // Bytes the DSP has to give, read without waiting.
    static std::vector<uint8_t> drain() {
        std::vector<uint8_t> bytes;
        while (read_port(kBase + 0xE) & 0x80) bytes.push_back(read_port(kBase + 0xA));
        return bytes;
    }
};

// A byte written while the DSP is busy is lost, so two version requests in a
// row give one answer; waiting for the status bit gives both.
TEST_F(VariantTest, BusyDspLosesWritesThatDoNotWaitForTheStatusBit) {
    for (bool busy : {false, true}) {
        start(HardwareVariants{.busy_dsp = busy});
        reset_dsp();
        EXPECT_EQ(drain(), std::vector<uint8_t>{0xAA});
        write_port(kBase + 0xC, 0xE1);
        EXPECT_EQ(read_port(kBase + 0xC) & 0x80, busy ? 0x80 : 0) << busy;
        write_port(kBase + 0xC, 0xE1);  // 2 us after the first
        EXPECT_EQ(drain().size(), busy ? 2u : 4u) << busy;
        machine_run_for(SoundCard::kBusyWrite);
        EXPECT_EQ(read_port(kBase + 0xC) & 0x80, 0) << busy;
        write_port(kBase + 0xC, 0xE1);
        while (read_port(kBase + 0xC) & 0x80) {
        }
        write_port(kBase + 0xC, 0xE1);
        EXPECT_EQ(drain().size(), 4u) << busy;
        machine_stop();
    }
}

// The reset's answer comes only some time after the falling edge: a driver
// that reads at once finds nothing.
TEST_F(VariantTest, SlowResetAnswersOnlyAfterItsDelay) {
    start(HardwareVariants{.slow_reset = true}, 0);
    reset_dsp();
    EXPECT_EQ(read_port(kBase + 0xE) & 0x80, 0);
    EXPECT_EQ(read_port(kBase + 0xA), 0xFF);
    machine_run_for(SoundCard::kResetDelay - 1);
    EXPECT_EQ(read_port(kBase + 0xE) & 0x80, 0);
    machine_run_for(1);
    EXPECT_EQ(drain(), std::vector<uint8_t>{0xAA});
}

TEST_F(VariantTest, CardRateComesUpAtAnotherRateUntilTheRateCommand) {
    for (bool other : {false, true}) {
        start(HardwareVariants{.card_rate = other});
        EXPECT_EQ(machine_sound_card()->output_rate(), other ? 11025u : 22050u);
        reset_dsp();
        for (uint8_t b : {0x41, 0x56, 0x22}) write_port(kBase + 0xC, b);
        EXPECT_EQ(machine_sound_card()->output_rate(), 22050u);
        machine_stop();
    }
}

// With the flip-flop left high the low byte of an address lands in its high
// half; clearing the flip-flop first puts it right.
TEST(FlipFlopHigh, SwapsTheBytesOfAnAddressUnlessClearedFirst) {
    struct Case {
        bool high, clear;
        uint16_t address;
    };
    const Case cases[] = {{false, false, 0x1234}, {true, false, 0x3412}, {true, true, 0x1234}};
    for (const Case& c : cases) {
        DmaControllers dma(c.high);
        if (c.clear) dma.write(0x0C, 0, 0);
        dma.write(0x02, 0x34, 0);
        dma.write(0x02, 0x12, 0);
        EXPECT_EQ(dma.channel(1).base_address, c.address) << c.high << c.clear;
    }
}

// The first block of conventional memory begins so that a DMA ring of a few
// KiB in it crosses 40000h.
TEST_F(VariantTest, RingCrossingPutsTheFirstBlockAcrossAPage) {
    for (bool crowded : {false, true}) {
        start(HardwareVariants{.ring_crossing = crowded});
        LowMemoryBlock block;
        ASSERT_TRUE(alloc_low_memory(2 * 16384 / 16, &block));
        const uint32_t first = block.segment * 16u;
        EXPECT_EQ(first, crowded ? 0x3F000u : 0x10000u);
        EXPECT_EQ(first >> 16 != (first + 16384 - 1) >> 16, crowded);
        machine_stop();
    }
}

TEST_F(VariantTest, RingZeroRunsTheProgramAtPrivilegeLevelZero) {
    start(HardwareVariants{});
    EXPECT_EQ(privilege_level(), 3);
    machine_stop();
    start(HardwareVariants{.ring0 = true});
    EXPECT_EQ(privilege_level(), 0);
}

std::vector<int> order;
bool open_inside = false;

void end_of_interrupt() { write_port(0x20, 0x20); }

// Line 5's handler: opens interrupts, then lets lines 7 and 0 request.
void line5_handler() {
    order.push_back(5);
    if (open_inside) enable_interrupts();
    pic_raise_irq(7);
    pic_raise_irq(0);
    (void)read_port(0x21);
    order.push_back(-5);
    end_of_interrupt();
}
void line0_handler() {
    order.push_back(0);
    end_of_interrupt();
}
void line7_handler() {
    order.push_back(7);
    end_of_interrupt();
}

// A handler that enables interrupts lets a request of higher priority in (the
// timer's, line 0) but not one of lower priority (line 7), which waits for
// the end of interrupt; without the variant enable_interrupts does nothing.
TEST_F(VariantTest, NestedLetsOnlyHigherPrioritiesIntoAHandlerThatEnablesInterrupts) {
    struct Case {
        bool nested, open;
        std::vector<int> order;
    };
    const Case cases[] = {
        {true, true, {5, 0, -5, 7}},
        {true, false, {5, -5, 0, 7}},
        {false, true, {5, -5, 0, 7}},
    };
    for (const Case& c : cases) {
        start(HardwareVariants{.nested = c.nested}, 0);
        write_port(0x43, 0x30);  // the timer stays quiet
        set_interrupt_vector(0x08, line0_handler);
        set_interrupt_vector(0x0D, line5_handler);
        set_interrupt_vector(0x0F, line7_handler);
        write_port(0x21, 0x00);
        order.clear();
        open_inside = c.open;
        pic_raise_irq(5);
        machine_run_for(kMicro);
        EXPECT_EQ(order, c.order) << c.nested << c.open;
        EXPECT_TRUE(interrupts_enabled());
        machine_stop();
    }
}

std::vector<uint8_t> keys;
void keyboard_handler() {
    keys.push_back(read_port(0x60));
    end_of_interrupt();
}

// The host presses Esc at the machine time it was given and again every
// 10 ms after (one pressed before the show listens to its keyboard is lost),
// never sooner.
TEST(QuitAfter, PressesEscFromTheGivenMachineTimeEveryTenMilliseconds) {
    MachineConfig config;
    config.port_cost = 0;
    config.quit_at = 5 * kMicro;
    machine_start(config);
    set_interrupt_vector(0x09, keyboard_handler);
    keys.clear();
    machine_run_for(5 * kMicro - 1);
    EXPECT_TRUE(keys.empty());
    std::vector<int> press_ms;  // the millisecond of machine time each press came in
    for (int ms = 0; ms < 45; ++ms) {
        const size_t before = keys.size();
        machine_run_for(kPicosPerSecond / 1000);
        for (size_t i = before; i + 1 < keys.size(); i += 2) {
            EXPECT_EQ(keys[i], 0x01);
            EXPECT_EQ(keys[i + 1], 0x81);
            press_ms.push_back(ms);
        }
    }
    EXPECT_EQ(press_ms, (std::vector<int>{0, 10, 20, 30, 40}));
    machine_stop();
}

}  // namespace
