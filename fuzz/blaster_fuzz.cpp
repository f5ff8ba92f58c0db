// Arbitrary BLASTER texts for the driver's parser and the card's own reading
// of its resources: whatever the text, an accepted setting is in range.
#include <cstdint>
#include <string>

#include "audio/sb_driver.h"
#include "pc/sb16.h"

// The input has no terminating zero, so it is copied into a string first; a zero byte inside it
// ends the text for both readers. Refusing a text is a valid outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (sb_parse_blaster_text(text.c_str()) == 0) {
        const SbDriver& sb = sb_driver_state();
        const bool ok = sb.sb_base >= 0 && sb.sb_base <= 0xFFFF && sb.sb_irq >= 3 && sb.sb_irq <= 15 &&
                        sb.sb_dma8 >= 0 && sb.sb_dma8 <= 3 &&
                        (sb.sb_dma16 == -1 || (sb.sb_dma16 >= 5 && sb.sb_dma16 <= 7)) &&
                        sb.sb_irq_high == (sb.sb_irq >= 8 ? 1 : 0);
        if (!ok) __builtin_trap();
        const uint8_t v = sb_irq_vector();
        // Hardware interrupts 0 to 7 arrive at vectors 0x08 to 0x0F and 8 to 15 at 0x70 to 0x77:
        // IRQ 5 gives 0x0D, IRQ 10 gives 0x72.
        if (!((v >= 0x08 && v <= 0x0F) || (v >= 0x70 && v <= 0x77))) __builtin_trap();
    }
    CardResources r;
    if (card_resources_from(text.c_str(), &r)) {
        // Narrower than the driver's ranges above: IRQ 3 passes there but not here.
        const bool ok = (r.base == 0x220 || r.base == 0x240 || r.base == 0x260 || r.base == 0x280) &&
                        (r.irq == 5 || r.irq == 7 || r.irq == 9 || r.irq == 10) &&
                        (r.dma8 == 0 || r.dma8 == 1 || r.dma8 == 3) &&
                        (r.dma16 == -1 || (r.dma16 >= 5 && r.dma16 <= 7));
        if (!ok) __builtin_trap();
    }
    return 0;
}
