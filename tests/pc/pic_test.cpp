#include <utility>
#include <vector>

#include "machine_fixture.h"
#include "pc/device.h"

namespace {

std::vector<int> delivered;
bool acknowledge = true;
bool acknowledge_master_only = false;
bool flag_seen_in_handler = true;

template <int Vector>
void recording_handler() {
    delivered.push_back(Vector);
    flag_seen_in_handler = interrupts_enabled();
    if (!acknowledge) return;
    if (Vector >= 0x70 && !acknowledge_master_only) write_port(0xA0, 0x20);
    write_port(0x20, 0x20);
}

template <int... Lines>
void install_recorders(std::integer_sequence<int, Lines...>) {
    ((set_interrupt_vector(static_cast<uint8_t>(Lines < 8 ? 0x08 + Lines : 0x70 + Lines - 8),
                           recording_handler<(Lines < 8 ? 0x08 + Lines : 0x70 + Lines - 8)>)),
     ...);
}

class PicTest : public VirtualMachineTest {
protected:
    void SetUp() override {
        VirtualMachineTest::SetUp();
        delivered.clear();
        acknowledge = true;
        acknowledge_master_only = false;
        write_port(0x43, 0x30);  // park the timer: no interrupts of its own
        install_recorders(std::make_integer_sequence<int, 16>{});
        write_port(0x21, 0x00);
        write_port(0xA1, 0x00);
    }

    static uint8_t read_register(uint16_t command_port, uint8_t ocw3) {
        write_port(command_port, ocw3);
        return read_port(command_port);
    }
};

TEST_F(PicTest, PendingRequestsAreServedInPriorityOrder) {
    struct Case {
        std::vector<int> lines;
        std::vector<int> vectors;
    };
    const Case cases[] = {
        {{5, 3}, {0x0B, 0x0D}},
        {{3, 10, 1}, {0x09, 0x72, 0x0B}},  // the second controller sits at line 2
        {{7, 15, 8}, {0x70, 0x77, 0x0F}},
        {{0, 1, 14, 4}, {0x08, 0x09, 0x76, 0x0C}},
    };
    for (const Case& c : cases) {
        delivered.clear();
        disable_interrupts();
        for (int line : c.lines) pic_raise_irq(line);
        (void)read_port(0x80);  // a port access with the flag clear delivers nothing
        EXPECT_TRUE(delivered.empty());
        enable_interrupts();
        EXPECT_EQ(delivered, c.vectors);
    }
}

TEST_F(PicTest, HandlersRunWithTheFlagClearedAndItComesBack) {
    flag_seen_in_handler = true;
    pic_raise_irq(3);
    (void)read_port(0x80);
    EXPECT_EQ(delivered, std::vector<int>{0x0B});
    EXPECT_FALSE(flag_seen_in_handler);
    EXPECT_TRUE(interrupts_enabled());
}

TEST_F(PicTest, MaskedLinesStayRequestedUntilUnmasked) {
    write_port(0x21, 0x08);  // mask line 3
    pic_raise_irq(3);
    (void)read_port(0x80);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(read_register(0x20, 0x0A), 0x08);  // request register
    EXPECT_EQ(read_port(0x21), 0x08);
    write_port(0x21, 0x00);
    EXPECT_EQ(delivered, std::vector<int>{0x0B});
    EXPECT_EQ(read_register(0x20, 0x0A), 0x00);

    write_port(0xA1, 0x04);  // line 10 masked on the second controller
    pic_raise_irq(10);
    (void)read_port(0x80);
    EXPECT_EQ(delivered.size(), 1u);
    write_port(0x21, 0x04);  // the cascade masked too, then the slave opened
    write_port(0xA1, 0x00);
    EXPECT_EQ(delivered.size(), 1u);
    write_port(0x21, 0x00);
    EXPECT_EQ(delivered.back(), 0x72);
}

// A line in service blocks itself and every lower priority until its end of
// interrupt; higher priorities still come through.
TEST_F(PicTest, InServiceLinesBlockLowerPrioritiesUntilEndOfInterrupt) {
    acknowledge = false;
    pic_raise_irq(3);
    (void)read_port(0x80);
    EXPECT_EQ(read_register(0x20, 0x0B), 0x08);  // in-service register
    acknowledge = true;
    pic_raise_irq(5);  // a lower line alone waits
    (void)read_port(0x80);
    EXPECT_EQ(delivered, std::vector<int>{0x0B});
    pic_raise_irq(3);  // and so does the line itself
    (void)read_port(0x80);
    EXPECT_EQ(delivered, std::vector<int>{0x0B});
    pic_raise_irq(1);
    (void)read_port(0x80);
    EXPECT_EQ(delivered, (std::vector<int>{0x0B, 0x09}));
    write_port(0x20, 0x20);  // ends line 3: the waiting 3, then 5
    EXPECT_EQ(delivered, (std::vector<int>{0x0B, 0x09, 0x0B, 0x0D}));

    acknowledge = false;
    pic_raise_irq(6);
    (void)read_port(0x80);
    pic_raise_irq(7);
    write_port(0x20, 0x60 | 6);  // specific end of interrupt for line 6
    EXPECT_EQ(delivered.back(), 0x0F);
}

TEST_F(PicTest, SecondControllerNeedsBothEndsOfInterrupt) {
    acknowledge_master_only = true;
    pic_raise_irq(10);
    (void)read_port(0x80);
    EXPECT_EQ(delivered, std::vector<int>{0x72});
    EXPECT_EQ(read_register(0xA0, 0x0B), 0x04);  // still in service on the slave
    acknowledge_master_only = false;
    pic_raise_irq(11);  // alone, it waits for the slave's end of interrupt
    (void)read_port(0x80);
    EXPECT_EQ(delivered, std::vector<int>{0x72});
    pic_raise_irq(3);  // the master's own lines pass
    (void)read_port(0x80);
    EXPECT_EQ(delivered, (std::vector<int>{0x72, 0x0B}));
    write_port(0xA0, 0x20);
    (void)read_port(0x80);
    EXPECT_EQ(delivered, (std::vector<int>{0x72, 0x0B, 0x73}));
}

}  // namespace
