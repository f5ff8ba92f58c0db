// The inside of the running machine, for tests and benchmarks only: the
// program never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/device.h"

class DmaControllers;
class SoundCard;

// The card and the DMA controllers of the running machine, or null. Where
// the clock shares the devices, use them inside a BusSession.
SoundCard* machine_sound_card();
DmaControllers* machine_dma_controllers();

// A device of the test's on the running machine's bus until it is detached
// or the machine stops; the machine does not take ownership.
void machine_attach_device(Device* device);
void machine_detach_device(Device* device);

// Requests on the running machine's interrupt controllers, from the CPU
// thread of a virtual-clock machine or from inside a device method.
void pic_raise_irq(int line);   // edge: sets the request bit of line 0..15
void pic_lower_irq(int line);   // withdraws a request not yet acknowledged

// The retrace starts that follow the next scheduled one come these many PIT
// counts apart (each start lies on a PIT count boundary); after the n-th the
// nominal 70.086 Hz period resumes from the last scripted start.
void vga_script_retrace_intervals(const uint32_t* pit_counts, size_t n);
// While suppressed the VGA produces no retrace at all (bit 3 of 0x3DA stays
// clear); lifting it schedules the next retrace one nominal period later.
void vga_suppress_retraces(bool suppressed);
struct DacEntry { uint8_t red, green, blue; };  // 6-bit values
DacEntry vga_dac_entry(int index);
// Writes to the DAC ports 0x3C8 and 0x3C9 since machine_start.
uint64_t vga_dac_write_count();
