/*
 * Gives tests a way into the running machine's bus. Some calls open a BusSession, which locks the
 * bus where the clock shares it and brings the devices up to the present; the two getters and the
 * interrupt requests reach the bus directly, leaving locking to the caller.
 */
#include "pc/machine_testing.h"

#include "pc/bus.h"
#include "pc/machine.h"
#include "pc/machine_internal.h"

SoundCard* machine_sound_card() { return machine_running() ? &machine_bus().card : nullptr; }

DmaControllers* machine_dma_controllers() { return machine_running() ? &machine_bus().dma : nullptr; }

void machine_attach_device(Device* device) {
    BusSession session;
    session.bus().attach(device);
}

void machine_detach_device(Device* device) {
    // Without a running machine there is no bus to detach from, so this returns before opening a
    // session.
    if (!machine_running()) return;
    BusSession session;
    session.bus().detach(device);
}

void pic_raise_irq(int line) { machine_bus().pic.raise(line); }

void pic_lower_irq(int line) { machine_bus().pic.lower(line); }

void vga_script_retrace_intervals(const uint32_t* pit_counts, size_t n) {
    BusSession session;
    session.bus().vga.script_intervals(pit_counts, n);
}

void vga_suppress_retraces(bool suppressed) {
    BusSession session;
    session.bus().vga.suppress(suppressed, session.now());
}

DacEntry vga_dac_entry(int index) {
    BusSession session;
    uint8_t rgb[3];
    session.bus().vga.dac_entry(index, rgb);
    return DacEntry{rgb[0], rgb[1], rgb[2]};
}

uint64_t vga_dac_write_count() {
    BusSession session;
    return session.bus().vga.dac_writes();
}
