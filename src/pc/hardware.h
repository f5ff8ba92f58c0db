// Ways the virtual PC can be less kind than the default one, each as a real
// part behaves; chosen with --hardware. The default machine has none.
#pragma once

struct HardwareVariants {
    bool busy_dsp = false;        // the DSP is busy for a while after each write; writes meanwhile are lost
    bool slow_reset = false;      // the DSP answers its reset only some tens of microseconds later
    bool card_rate = false;       // the card comes up at 11025 Hz, not the show's rate
    bool flip_flop_high = false;  // both DMA byte flip-flops start high
    bool ring_crossing = false;   // the first free conventional memory makes the driver's first try cross a 64 KiB page
    bool ring0 = false;           // the program runs at privilege level 0
    bool nested = false;          // a handler that enables interrupts lets a higher-priority request in
    bool dma_unmasked = false;    // the DMA channels come up unmasked, as a program before left them
};
