/*
 * Turns the names the browser gives keys into the set-1 codes a PC keyboard sends. Letters, digits
 * and F1 to F10 are worked out from the characters of the name, and the rest are looked up in a
 * table. The lookup is separate from the sending, which splits a marked code into its prefix and
 * code byte. The viewer's keys have a table of their own that the sending never consults, so a
 * caller must ask for those first.
 */
#include "host/browser_keys.h"

#include <cstring>

#include "host/front_end.h"
#include "pc/machine.h"

namespace {

struct NamedKey {
    const char* name;
    uint16_t code;
};

// F11 and F12 are listed because their codes do not follow on from F10's 0x44. Space, Home, PageUp
// and PageDown are here as well as among the viewer's keys.
constexpr NamedKey kNamedKeys[] = {
    {"Escape", 0x01},       {"Minus", 0x0C},        {"Equal", 0x0D},        {"Backspace", 0x0E},
    {"Tab", 0x0F},          {"BracketLeft", 0x1A},  {"BracketRight", 0x1B}, {"Enter", 0x1C},
    {"ControlLeft", 0x1D},  {"Semicolon", 0x27},    {"Quote", 0x28},        {"Backquote", 0x29},
    {"ShiftLeft", 0x2A},    {"Backslash", 0x2B},    {"Comma", 0x33},        {"Period", 0x34},
    {"Slash", 0x35},        {"ShiftRight", 0x36},   {"AltLeft", 0x38},      {"Space", 0x39},
    {"CapsLock", 0x3A},     {"F11", 0x57},          {"F12", 0x58},          {"NumpadEnter", 0x11C},
    {"ControlRight", 0x11D}, {"AltRight", 0x138},   {"Home", 0x147},        {"ArrowUp", 0x148},
    {"PageUp", 0x149},      {"ArrowLeft", 0x14B},   {"ArrowRight", 0x14D},  {"End", 0x14F},
    {"ArrowDown", 0x150},   {"PageDown", 0x151},    {"Insert", 0x152},      {"Delete", 0x153},
};

// Letters in alphabetical order, as the keyboard's rows place them.
constexpr uint8_t kLetters[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

bool is_prefixed(const char* s, const char* prefix, const char** rest) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(s, prefix, n) != 0) return false;
    *rest = s + n;
    return true;
}

}  // namespace

uint16_t browser_scan_code(const char* dom_code) {
    if (!dom_code) return 0;
    const char* rest = nullptr;
    // The end check keeps longer names out: "KeyA" gives 0x1E, while "KeyAB" falls through to the
    // table and ends as 0.
    if (is_prefixed(dom_code, "Key", &rest) && rest[0] >= 'A' && rest[0] <= 'Z' && rest[1] == 0) {
        return kLetters[rest[0] - 'A'];
    }
    if (is_prefixed(dom_code, "Digit", &rest) && rest[0] >= '0' && rest[0] <= '9' && rest[1] == 0) {
        // The digit row runs 1 to 9 and then 0, so "Digit1" is 0x02, "Digit9" is 0x0A and "Digit0"
        // follows with 0x0B.
        return rest[0] == '0' ? 0x0B : static_cast<uint16_t>(0x02 + (rest[0] - '1'));
    }
    if (dom_code[0] == 'F' && dom_code[1] >= '1' && dom_code[1] <= '9') {  // F1 to F10
        if (dom_code[2] == 0) return static_cast<uint16_t>(0x3B + (dom_code[1] - '1'));
        if (dom_code[1] == '1' && dom_code[2] == '0' && dom_code[3] == 0) return 0x44;
    }
    for (const NamedKey& k : kNamedKeys) {
        if (std::strcmp(k.name, dom_code) == 0) return k.code;
    }
    return 0;
}

void browser_send_key(const char* dom_code, bool released) {
    const uint16_t code = browser_scan_code(dom_code);
    if (code == 0) return;
    if (code & 0x100) machine_key_event(0xE0);
    // The mask drops the 0x100 mark and the top bit then tells a release: ArrowUp (0x148) goes out
    // as E0 48 when pressed and E0 C8 when released.
    machine_key_event(static_cast<uint8_t>((code & 0x7F) | (released ? 0x80 : 0)));
}

bool browser_viewer_key(const char* dom_code, int* key) {
    struct Named {
        const char* name;
        ViewerKey key;
    };
    static constexpr Named kViewerKeys[] = {
        {"Space", ViewerKey::pause},
        {"PageDown", ViewerKey::next_scene},
        {"PageUp", ViewerKey::previous_scene},
        {"Home", ViewerKey::beginning},
    };
    // *key is written on a match and left as it was otherwise.
    if (!dom_code) return false;
    for (const Named& k : kViewerKeys) {
        if (std::strcmp(k.name, dom_code) != 0) continue;
        *key = static_cast<int>(k.key);
        return true;
    }
    return false;
}
