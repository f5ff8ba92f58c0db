// The card's output driver. Everything reaches the hardware through the
// platform's port, interrupt and conventional-memory operations.
#include "audio/sb_driver.h"

#include <cstdlib>

#include "audio/audio_engine.h"

namespace {

// Drives a Sound Blaster card through its DSP, the DMA controllers and the interrupt controllers.
// The settings come from the BLASTER text and must be parsed first, as every port, vector and
// channel is derived from them; then follow the DSP reset, the buffer, the interrupt handler and
// the start of a transfer. This one shared record also keeps the size and width of the running
// transfer, which position, acknowledge and stop rely on.
SbDriver sb;

// Bounds each wait, so an absent or silent card cannot hang the program.
constexpr int kPollLimit = 65535;

// 8237 ports per channel: address, count, page.
constexpr uint16_t kAddressPort[8] = {0x00, 0x02, 0x04, 0x06, 0xC0, 0xC4, 0xC8, 0xCC};
constexpr uint16_t kCountPort[8] = {0x01, 0x03, 0x05, 0x07, 0xC2, 0xC6, 0xCA, 0xCE};
constexpr uint16_t kPagePort[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

// Controller registers: mask, mode, flip-flop clear.
struct DmaController {
    uint16_t mask, mode, flip_flop;
};
constexpr DmaController kDma8 = {0x0A, 0x0B, 0x0C};
constexpr DmaController kDma16 = {0xD4, 0xD6, 0xD8};

uint16_t port(int offset) { return static_cast<uint16_t>(sb.sb_base + offset); }

// The controller takes 16-bit values through an 8-bit port, low byte first.
void write_word(uint16_t port_number, uint32_t value) {
    write_port(port_number, static_cast<uint8_t>(value & 0xFF));
    write_port(port_number, static_cast<uint8_t>((value >> 8) & 0xFF));
}

void write_dsp_word(uint32_t value) {
    sb_write_dsp(static_cast<uint8_t>(value & 0xFF));
    sb_write_dsp(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// Programs one channel: masked, flip-flop cleared, mode, address, page,
// count (already in transfer units minus one), unmasked.
void program_channel(int channel, uint8_t mode, uint32_t address_units, uint32_t page, uint32_t count) {
    const DmaController& c = channel >= 4 ? kDma16 : kDma8;
    const uint8_t k = static_cast<uint8_t>(channel & 3);
    // The channel stays masked while it is half programmed. Clearing the flip-flop makes the next
    // byte count as a low one, and unmasking comes last.
    write_port(c.mask, k | 4);
    write_port(c.flip_flop, 0);
    write_port(c.mode, k | mode);
    write_word(kAddressPort[channel], address_units);
    write_port(kPagePort[channel], static_cast<uint8_t>(page));
    write_word(kCountPort[channel], count);
    write_port(c.mask, k);
}

uint16_t mask_port() { return sb.sb_irq_high ? 0xA1 : 0x21; }
// Each controller has eight lines: IRQ 10 is bit 2 of port 0xA1.
uint8_t mask_bit() { return static_cast<uint8_t>(1u << (sb.sb_irq & 7)); }

}  // namespace

const SbDriver& sb_driver_state() { return sb; }

int32_t sb_parse_blaster() { return sb_parse_blaster_text(std::getenv("BLASTER")); }

int32_t sb_parse_blaster_text(const char* text) {
    const BlasterFields f = read_blaster(text);
    sb.sb_base = f.port;
    sb.sb_irq = f.irq;
    sb.sb_dma8 = f.dma8;
    // The 16-bit channel is optional: an unsuitable one becomes -1 and parsing still succeeds. The
    // fields are stored before the checks, so they mean something only after a return of 0.
    sb.sb_dma16 = f.dma16 >= 5 && f.dma16 <= 7 ? f.dma16 : -1;
    sb.sb_irq_high = 0;
    if (!f.has_port || !f.has_irq || !f.has_dma8) return 1;
    // Lines 0, 1 and 2 are the timer's, the keyboard's and the cascade: never a card's.
    if (sb.sb_irq < 3 || sb.sb_irq > 15 || sb.sb_dma8 < 0 || sb.sb_dma8 > 3) return 1;
    sb.sb_irq_high = sb.sb_irq >= 8;
    return 0;
}

void sb_write_dsp(uint8_t value) {
    // Bit 7 set means the DSP is busy. When the wait runs out the byte is written anyway.
    for (int i = 0; i < kPollLimit && (read_port(port(0xC)) & 0x80); ++i) {
    }
    write_port(port(0xC), value);
}

int32_t sb_data_ready() {
    for (int i = 0; i < kPollLimit && !(read_port(port(0xE)) & 0x80); ++i) {
    }
    // Reads once more after the loop, since the loop may have ended by timeout.
    return (read_port(port(0xE)) & 0x80) ? 1 : 0;
}

uint8_t sb_read_dsp() { return read_port(port(0xA)); }

int32_t sb_reset_dsp() {
    sb.dsp_major = 0;
    sb.dsp_minor = 0;
    write_port(port(6), 1);
    // The reads only pass time, as the reset line must be held for a moment. A card that is
    // present then answers 0xAA; otherwise 2 is returned and the version stays 0.0.
    for (int i = 0; i < 32; ++i) read_port(port(6));
    write_port(port(6), 0);
    if (!sb_data_ready() || sb_read_dsp() != 0xAA) return 2;
    sb_write_dsp(0xE1);
    sb.dsp_major = sb_data_ready() ? sb_read_dsp() : 0;
    sb.dsp_minor = sb_data_ready() ? sb_read_dsp() : 0;
    return 0;
}

int32_t sb_dsp_is_v4() { return sb.dsp_major >= 4; }

int32_t sb_supports_16bit() { return sb.sb_dma16 >= 5 && sb.sb_dma16 <= 7 && sb.dsp_major >= 4; }

void sb_mixer_max_volume() {
    // Port base + 4 selects a mixer register and base + 5 sets it, so each pair must stay
    // together.
    write_port(port(4), 0x22);
    write_port(port(5), 0xFF);
    write_port(port(4), 0x04);
    write_port(port(5), 0xFF);
}

void sb_set_output_rate(uint32_t rate) {
    sb_write_dsp(0x41);
    // High byte first, unlike write_dsp_word: 11025 is 0x2B11 and goes out as 0x2B, then 0x11.
    sb_write_dsp(static_cast<uint8_t>((rate >> 8) & 0xFF));
    sb_write_dsp(static_cast<uint8_t>(rate & 0xFF));
}

uint32_t sb_dma_buffer_half(uint32_t base, uint32_t bytes) {
    // A DMA transfer cannot cross a 64 KB page. A base of 0x1F000 with 0x2000 bytes would end at
    // 0x20FFF, so the second half at 0x21000 is used.
    return (base >> 16) == ((base + bytes - 1) >> 16) ? base : base + bytes;
}

uint32_t sb_alloc_dma_buffer(uint32_t bytes) {
    if (bytes == 0 || bytes > 32768) return 0;
    LowMemoryBlock block;
    // Twice the size is requested, in 16-byte paragraphs, so that one half lies within a page.
    // With at most 32768 bytes per half, both halves cannot cross a boundary. The selector is kept
    // for freeing; 0 is returned on failure.
    if (!alloc_low_memory(static_cast<uint16_t>((2 * bytes + 15) / 16), &block)) return 0;
    sb.low_memory_selector = block.selector;
    return sb_dma_buffer_half(static_cast<uint32_t>(block.segment) * 16u, bytes);
}

void sb_free_dma_buffer() {
    if (sb.low_memory_selector != 0) {
        free_low_memory(sb.low_memory_selector);
        sb.low_memory_selector = 0;
    }
}

uint8_t sb_irq_vector() {
    // IRQ 5 uses vector 0x0D and IRQ 10 uses 0x72.
    return static_cast<uint8_t>(sb.sb_irq < 8 ? sb.sb_irq + 8 : sb.sb_irq + 0x68);
}

void sb_install_irq(InterruptHandler handler) {
    const uint8_t vector = sb_irq_vector();
    disable_interrupts();
    sb.saved_vector = get_interrupt_vector(vector);
    // The handler is in place before the line is unmasked, and interrupts stay off meanwhile, so
    // none can reach a half-made setup.
    set_interrupt_vector(vector, handler);
    write_port(mask_port(), static_cast<uint8_t>(read_port(mask_port()) & ~mask_bit()));
    if (sb.sb_irq_high) write_port(0x21, static_cast<uint8_t>(read_port(0x21) & ~0x04));
    enable_interrupts();
    sb.irq_installed = 1;
}

void sb_restore_irq() {
    if (!sb.irq_installed) return;
    disable_interrupts();
    // Masks the line before the old vector returns, the reverse of installing.
    write_port(mask_port(), static_cast<uint8_t>(read_port(mask_port()) | mask_bit()));
    set_interrupt_vector(sb_irq_vector(), sb.saved_vector);
    enable_interrupts();
    sb.irq_installed = 0;
}

void sb_start_autoinit(uint32_t address, uint32_t bytes, uint32_t block_bytes, int32_t sixteen) {
    sb.dma_bytes = bytes;
    sb.dma_sixteen = sixteen;
    const uint32_t page = (address >> 16) & 0xFF;
    if (sixteen) {
        // The 16-bit channels count in words: 4096 bytes become a count of 2047. The controller is
        // programmed before the DSP command, so it is ready for the card's first request. It wraps
        // over the whole buffer, while the card interrupts after each block_bytes.
        program_channel(sb.sb_dma16, 0x58, address / 2, page, bytes / 2 - 1);
        sb_write_dsp(0xB6);  // 16-bit output, auto-initialise, FIFO
        sb_write_dsp(0x10);  // mono, signed
        write_dsp_word(block_bytes / 2 - 1);
    } else {
        program_channel(sb.sb_dma8, 0x58, address, page, bytes - 1);
        sb_write_dsp(0xC6);  // 8-bit output, auto-initialise, FIFO
        sb_write_dsp(0x00);  // mono, unsigned
        write_dsp_word(block_bytes - 1);
    }
}

void sb_start_single(uint32_t address, uint32_t bytes) {
    sb.dma_bytes = bytes;
    sb.dma_sixteen = 0;
    // Mode 0x48 lacks the auto-initialise bit of 0x58, so the transfer runs once and stops.
    program_channel(sb.sb_dma8, 0x48, address, (address >> 16) & 0xFF, bytes - 1);
    sb_write_dsp(0x14);  // 8-bit single-cycle output
    write_dsp_word(bytes - 1);
}

uint32_t sb_read_dma_count() {
    const int channel = sb.dma_sixteen ? sb.sb_dma16 : sb.sb_dma8;
    // The count arrives as two bytes steered by the flip-flop; an interrupt handler touching the
    // controller in between would mix them up.
    disable_interrupts();
    write_port(sb.dma_sixteen ? kDma16.flip_flop : kDma8.flip_flop, 0);
    const uint32_t low = read_port(kCountPort[channel]);
    const uint32_t high = read_port(kCountPort[channel]);
    enable_interrupts();
    return low | (high << 8);
}

uint32_t sb_dma_position() {
    if (sb.dma_bytes == 0) return 0;
    const uint32_t units = sb.dma_sixteen ? sb.dma_bytes / 2 : sb.dma_bytes;
    uint32_t count = sb_read_dma_count();
    for (int i = 0; i < 4; ++i) {
        const uint32_t next = sb_read_dma_count();
        const uint32_t difference = next > count ? next - count : count - next;
        count = next;
        // The count runs on between its two byte reads and may come out torn. Two successive
        // readings less than 16 apart are accepted, with at most five readings in all.
        if (difference < 16) break;
    }
    // The count runs down from units - 1: with 4096 bytes in 8-bit mode, a count of 3000 means
    // position 1095. A finished single transfer leaves 0xFFFF, which is reported as the full
    // length.
    if (count < units) return (units - 1 - count) * (sb.dma_sixteen ? 2u : 1u);
    return sb.dma_bytes;
}

void sb_acknowledge() {
    // The read itself tells the card that its interrupt was seen. The controllers follow, and a
    // high line needs the end-of-interrupt on both.
    read_port(port(sb.dma_sixteen ? 0xF : 0xE));
    if (sb.sb_irq_high) write_port(0xA0, 0x20);
    write_port(0x20, 0x20);
}

void sb_interrupt() {
    sb_acknowledge();
    audio_count_interrupt();
}

void sb_stop() {
    sb_write_dsp(sb.dma_sixteen ? 0xD5 : 0xD0);
    sb_reset_dsp();
    if (sb.dma_sixteen) {
        write_port(kDma16.mask, static_cast<uint8_t>((sb.sb_dma16 - 4) | 4));
    } else {
        write_port(kDma8.mask, static_cast<uint8_t>(sb.sb_dma8 | 4));
    }
    // Cleared last, since the width selects the halt command and the mask port above. With zero
    // bytes sb_dma_position returns 0.
    sb.dma_bytes = 0;
    sb.dma_sixteen = 0;
}
