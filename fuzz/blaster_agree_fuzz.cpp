// Arbitrary BLASTER texts for the card and the driver together: wherever the
// text puts a card, the driver accepts the text and looks exactly there.
#include <cstdint>
#include <string>

#include "audio/sb_driver.h"
#include "pc/sb16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CardResources card;
    if (!card_resources_from(text.c_str(), &card)) return 0;
    if (sb_parse_blaster_text(text.c_str()) != 0) __builtin_trap();
    const SbDriver& sb = sb_driver_state();
    if (sb.sb_base != card.base || sb.sb_irq != card.irq || sb.sb_dma8 != card.dma8 || sb.sb_dma16 != card.dma16) {
        __builtin_trap();
    }
    return 0;
}
