// The VGA as the program meets it: mode set, the DAC (3C6h..3C9h), input
// status 1 (3DAh) with the vertical retrace of a 449-line, 800-dot frame at
// 25.175 MHz, and the picture it scans out.
#pragma once

#include <cstdint>

#include "platform/device.h"

constexpr uint64_t kLineDots = 800;
constexpr uint64_t kFrameLines = 449;
constexpr uint64_t kFrameDots = kLineDots * kFrameLines;
constexpr uint64_t kRetraceLine = 412;  // the pulse covers lines 412 and 413
constexpr uint64_t kRetraceLines = 2;

void vga_reset();
bool vga_owns_port(uint16_t port);
uint8_t vga_read(uint16_t port, MachineTime now);
void vga_write(uint16_t port, uint8_t value, MachineTime now);

// Moves the retrace schedule up to `now`.
void vga_advance(MachineTime now);
uint64_t vga_retrace_count();            // retrace starts so far
bool vga_retraced();                     // at least one start so far
MachineTime vga_last_retrace_start();    // valid once vga_retraced()
MachineTime vga_next_retrace_start();    // kNever while retraces are suppressed
// When the picture scanned after the last retrace begins to be displayed.
MachineTime vga_display_start();
void vga_script_intervals(const uint32_t* pit_counts, uint64_t n);
void vga_suppress(bool suppressed, MachineTime now);

// Video BIOS mode set: 13h clears video memory and loads the default
// 256-colour palette, 03h clears the text screen; bit 7 keeps memory.
void vga_set_mode(uint8_t mode, uint8_t* memory);
uint8_t vga_mode();
void vga_dac_read_entry(int index, uint8_t rgb[3]);
uint64_t vga_dac_writes();
void vga_default_palette(uint8_t palette[768]);

// What the scan-out needs from the VGA, taken under the bus lock so that the
// conversion can run without it.
struct ScanState {
    uint8_t mode;
    uint8_t pel_mask;
    uint8_t dac[768];
};
void vga_scan_state(ScanState* out);
// 320 x 200 RGB888 from video memory through the DAC (black outside mode 13h).
void vga_scan_out(const ScanState& state, const uint8_t* video, uint8_t* rgb888);
