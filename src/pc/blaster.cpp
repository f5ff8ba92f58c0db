/*
 * Turns the text into resource numbers in one pass from left to right: a letter picks the field,
 * and the number reader moves the shared pointer past the digits that follow. Whatever stops the
 * digits is then taken as the next field's letter or a space.
 */
#include "pc/blaster.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int digit_value(char c, int base) {
    int v = -1;
    // A digit too large for the base fails like any other character: 'A' gives 10, which base 10
    // turns into -1.
    if (c >= '0' && c <= '9') v = c - '0';
    c = upper(c);
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

// Up to max_digits digits in the base; returns how many were read. The
// digit limits keep every value far inside 32 bits.
int read_number(const char*& p, int base, int max_digits, int32_t& value) {
    int digits = 0;
    int32_t v = 0;
    for (int d; digits < max_digits && (d = digit_value(*p, base)) >= 0; ++p, ++digits) v = v * base + d;
    // Without digits the value stays as it was, which is why H resets dma16 to -1 itself.
    if (digits) value = v;
    return digits;
}

}  // namespace

BlasterFields read_blaster(const char* text) {
    BlasterFields f;
    if (!text) return f;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        switch (upper(*p++)) {
            case 'A': f.has_port |= read_number(p, 16, 4, f.port) > 0; break;
            case 'I': f.has_irq |= read_number(p, 10, 3, f.irq) > 0; break;
            case 'D': f.has_dma8 |= read_number(p, 10, 3, f.dma8) > 0; break;
            case 'H':
                if (read_number(p, 10, 3, f.dma16) == 0) f.dma16 = -1;
                break;
            default:
                while (*p && *p != ' ') ++p;
                break;
        }
    }
    return f;
}
