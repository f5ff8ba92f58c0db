// The sound card's output driver: settings from BLASTER, DSP reset and
// version, mixer volume, a DMA buffer below 1 MB that crosses no 64 KB page,
// endless (auto-initialise) playback of that buffer by the 8237 and the DSP,
// the card's interrupt, and the play position.
#pragma once

#include <cstdint>

#include "pc/pc.h"

struct SbDriver {
    int32_t sb_base = 0;
    int32_t sb_irq = 0;
    int32_t sb_dma8 = 0;
    int32_t sb_dma16 = -1;
    int32_t sb_irq_high = 0;
    uint8_t dsp_major = 0;
    uint8_t dsp_minor = 0;
    uint32_t dma_bytes = 0;        // bytes of the running auto-initialise transfer
    int32_t dma_sixteen = 0;
    int32_t irq_installed = 0;
    InterruptVector saved_vector;
    uint16_t low_memory_selector = 0;
};
const SbDriver& sb_driver_state();

// Reads BLASTER from the environment: 0 ok, 1 unusable.
int32_t sb_parse_blaster();
// The same on a given text (null counts as missing).
int32_t sb_parse_blaster_text(const char* text);
int32_t sb_reset_dsp();                 // 0 ok, 2 no DSP; reads the version
int32_t sb_dsp_is_v4();
int32_t sb_supports_16bit();
void sb_mixer_max_volume();
void sb_set_output_rate(uint32_t rate);
// Physical (= linear) address of the buffer, or 0. Twice the size is
// reserved, and the half that crosses no 64 KB page is used.
uint32_t sb_alloc_dma_buffer(uint32_t bytes);
// That choice for a block at physical address `base`.
uint32_t sb_dma_buffer_half(uint32_t base, uint32_t bytes);
void sb_free_dma_buffer();
void sb_install_irq(InterruptHandler handler);
void sb_restore_irq();
void sb_start_autoinit(uint32_t address, uint32_t bytes, uint32_t block_bytes, int32_t sixteen);
// One 8-bit transfer of `bytes` that plays once and interrupts at its end.
void sb_start_single(uint32_t address, uint32_t bytes);
// Bytes played into the buffer; dma_bytes when the count is unreadable, 0
// when stopped.
uint32_t sb_dma_position();
void sb_stop();
void sb_interrupt();

// Internal steps, exposed for tests.
void sb_write_dsp(uint8_t value);
int32_t sb_data_ready();
uint8_t sb_read_dsp();
uint32_t sb_read_dma_count();
void sb_acknowledge();
// The interrupt vector of the configured line (0x08..0x0F, 0x70..0x77).
uint8_t sb_irq_vector();
