// The machine the scene benchmarks draw on: virtual clock without a card for
// drawing steps, real clock with the card for preparations fed with sound.
#pragma once

#include "platform/machine.h"
#include "platform/sb16.h"
#include "video/frame_buffer.h"

inline void start_machine(ClockKind clock, bool card) {
    if (machine_running()) machine_stop();
    if (card) register_sound_devices();
    MachineConfig config;
    config.clock = clock;
    config.sound_card = card;
    config.scan_out = false;
    machine_start(config);
    if (!frame_buffer) alloc_frame_buffer();
}

// Scene inits show a black picture, which needs the machine.
inline void ensure_machine() {
    if (!machine_running()) start_machine(ClockKind::virtual_time, false);
}
