// The page's key names become the scan codes of the machine's keyboard.
#include <gtest/gtest.h>

#include <vector>

#include "pc/machine_fixture.h"
#include "host/browser_keys.h"
#include "host/front_end.h"

namespace {

TEST(BrowserKeys, PageKeyNamesMapToSetOneScanCodes) {
    struct Case {
        const char* name;
        uint16_t code;
    };
    // The 0x100 bit marks the extended keys, whose code goes out after a 0xE0 byte: ArrowUp is
    // 0x148, sent as 0xE0 0x48. A result of 0 means that the keyboard has no such key.
    const Case cases[] = {
        {"KeyA", 0x1E},       {"KeyQ", 0x10},        {"KeyZ", 0x2C},       {"KeyM", 0x32},
        {"Digit1", 0x02},     {"Digit9", 0x0A},      {"Digit0", 0x0B},     {"Escape", 0x01},
        {"Space", 0x39},      {"Enter", 0x1C},       {"ShiftLeft", 0x2A},  {"ShiftRight", 0x36},
        {"F1", 0x3B},         {"F9", 0x43},          {"F10", 0x44},        {"F11", 0x57},
        {"F12", 0x58},        {"ArrowUp", 0x148},    {"ArrowLeft", 0x14B}, {"Delete", 0x153},
        {"NumpadEnter", 0x11C}, {"ControlRight", 0x11D}, {"AltRight", 0x138},
        // Names the keyboard does not have, or that only look like its own.
        {"", 0},              {"Key", 0},            {"KeyAB", 0},         {"Keya", 0},
        {"Digit", 0},         {"Digit10", 0},        {"F0", 0},            {"F13", 0},
        {"F1x", 0},           {"MetaLeft", 0},       {"escape", 0},        {"Unidentified", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(browser_scan_code(c.name), c.code) << c.name;
    EXPECT_EQ(browser_scan_code(nullptr), 0);
}

// Global because the interrupt handler takes no arguments; the test empties it before use.
std::vector<uint8_t> codes_seen;

// Takes one byte from the keyboard's data port, then writes the end-of-interrupt command to the
// interrupt controller. Without that command further keyboard interrupts would be held back.
void keyboard_handler() {
    codes_seen.push_back(read_port(0x60));
    write_port(0x20, 0x20);
}

class BrowserKeysOnMachine : public VirtualMachineTest {};

TEST_F(BrowserKeysOnMachine, KeysReachTheControllerWithPrefixAndBreakBit) {
    codes_seen.clear();
    // Vector 9 is the keyboard interrupt. The handler has to be in place before the first key is
    // sent, or its bytes would not be recorded.
    set_interrupt_vector(9, keyboard_handler);
    // The second argument is false for a press and true for a release. A release sets bit 7 of the
    // code, so 0x1E comes back as 0x9E.
    browser_send_key("KeyA", false);
    browser_send_key("KeyA", true);
    browser_send_key("ArrowDown", false);
    browser_send_key("ArrowDown", true);
    browser_send_key("MetaLeft", false);  // not on the keyboard: nothing
    (void)read_port(0x64);
    // An extended key repeats its prefix on release: 0xE0 0x50 going down, 0xE0 0xD0 coming up.
    // The handler runs once for each of the six bytes.
    EXPECT_EQ(codes_seen, (std::vector<uint8_t>{0x1E, 0x9E, 0xE0, 0x50, 0xE0, 0xD0}));
}

}  // namespace

// The viewer's keys are the page's own, as in the window; the rest are not.
TEST(BrowserViewerKeys, SpaceAndThePageKeysAreTheViewers) {
    const std::pair<const char*, ViewerKey> cases[] = {
        {"Space", ViewerKey::pause},
        {"PageDown", ViewerKey::next_scene},
        {"PageUp", ViewerKey::previous_scene},
        {"Home", ViewerKey::beginning},
    };
    for (const auto& [name, expected] : cases) {
        // Starts at -1 so that a call which returned true without storing a key would fail the
        // comparison below.
        int key = -1;
        ASSERT_TRUE(browser_viewer_key(name, &key)) << name;
        EXPECT_EQ(key, static_cast<int>(expected)) << name;
    }
    int key = -1;
    // Names are matched exactly, case included: "space" is refused although "Space" is the pause
    // key.
    for (const char* other : {"Escape", "KeyS", "End", "", "space"}) EXPECT_FALSE(browser_viewer_key(other, &key)) << other;
    EXPECT_FALSE(browser_viewer_key(nullptr, &key));
}
