// The one reading of the BLASTER text ("A220 I5 D1 H5 T6"), shared by the
// virtual PC's sound card (which sits where it says) and the show's driver
// (which looks there).
//
// Letters in any case; a field is a letter and the digits that follow it:
// A up to four hex digits, I, D and H up to three decimal digits. Where the
// digits end the next letter begins a field, with or without a space; any
// other letter hides the rest of its word. A field without digits is not
// given; the last of a repeated field counts.
#pragma once

#include <cstdint>

struct BlasterFields {
    bool has_port = false;
    bool has_irq = false;
    bool has_dma8 = false;
    int32_t port = 0;
    int32_t irq = 0;
    int32_t dma8 = 0;
    int32_t dma16 = -1;  // -1: no H field with digits
};

// Null counts as empty.
BlasterFields read_blaster(const char* text);

// What a text names as a BLASTER text, for messages: the text itself, or
// the example the machine presents when BLASTER is unset.
constexpr const char* kBlasterExample = "A220 I5 D1 H5 T6";
