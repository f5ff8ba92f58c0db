// The virtual PC as the host (main.cpp, the front ends and the tests) sees it.
//
// Devices made by other modules (the sound card, the DMA controllers) join the
// machine through a factory registry: a module calls
// machine_register_device_factory from a static initialiser; machine_start
// calls every registered `create` (after the built-in devices exist and
// BLASTER is set, before the device thread starts) and machine_stop calls the
// matching `destroy` in reverse order (after the device thread has stopped).
// `create` builds its device(s), attaches them with bus_attach and returns a
// handle that is given back to `destroy` (which detaches and frees them);
// nullptr means nothing was made. With no factory registered the machine runs
// without those devices. A static library leaves out an object file that
// nothing references, static initialiser included: the program therefore
// also registers by a named call (main.cpp calls register_sound_devices).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/device.h"

enum class ClockKind { real, virtual_time };

struct MachineConfig {
    ClockKind clock = ClockKind::virtual_time;
    int privilege_level = 3;          // reported by privilege_level()
    bool sound_card = true;           // false: the card does not answer its reset
    bool host_audio = false;          // feed what the card plays to the host's device
    std::string audio_out_path;       // non-empty: write what the card plays as a WAV
    MachineTime port_cost = 1'000'000;  // virtual clock: machine time per port access (ps)
    const uint8_t* rom_font_8x8 = nullptr;  // 128 glyphs x 8 bytes placed at F000:FA6E
    bool scan_out = false;            // take the picture once per retrace for machine_snapshot
};

using DeviceCreate = Device* (*)(const MachineConfig& config);
using DeviceDestroy = void (*)(Device* device);
// Up to 8 factories; registering the same pair twice has no further effect.
void machine_register_device_factory(DeviceCreate create, DeviceDestroy destroy);

// What dos_exit unwinds the CPU thread with; machine_launch catches it and
// tests may too (EXPECT_THROW(..., MachineExit)).
struct MachineExit { int code; };

// Builds the machine at power-on (a running one is stopped first); the calling
// thread is its CPU until machine_launch hands that role to a thread of its
// own. The operations of pc.h start a virtual-clock machine with the default
// configuration if none runs.
//
// Both clocks: a handler runs with interrupts disabled and returns with them
// enabled again; disable_interrupts, enable_interrupts and halts inside a
// handler do nothing. A halt returns once a handler has run, or, when nothing
// can end it, at the next retrace (no event at all) or after one second of
// machine time (virtual clock) or 100 ms (real clock).
void machine_start(const MachineConfig& config);
// Tears it down (devices, device thread, audio outputs); waits for a launched
// CPU thread first. Call it from the CPU thread or after machine_join. Safe to
// call twice.
void machine_stop();
bool machine_running();
const MachineConfig& machine_config();

// Runs entry(argc, argv) as the machine's CPU on a thread of its own and
// returns at once; machine_join() waits for it and gives its result.
void machine_launch(int (*entry)(int, char**), int argc, char** argv);
bool machine_finished();
int machine_join();

// Host events, from any thread. They enter as keyboard-controller scan codes
// and raise IRQ1 at the next point where the machine delivers interrupts.
void machine_key_event(uint8_t scan_code);
void machine_press_escape();  // make 0x01 then break 0x81

// Machine time (ps since power-on) and explicit progress for tests.
MachineTime machine_now();
// Lets `duration` of machine time pass on the calling (CPU) thread,
// delivering interrupts that fall due when the flag allows it.
void machine_run_for(MachineTime duration);

// The picture as the VGA scans it out: 320 x 200 RGB888 through the DAC,
// taken once per retrace. Returns false until a first picture exists.
// `serial` changes whenever a new picture was taken.
bool machine_snapshot(uint8_t* rgb888_320x200, uint64_t* serial);
uint8_t machine_video_mode();

struct MachineStats {
    uint64_t retraces = 0;          // retraces the VGA produced
    uint64_t halts = 0;             // halt_until_interrupt calls
    uint64_t idle_calls = 0;        // release_time_slice calls
    uint64_t interrupts = 0;        // handlers run
    uint64_t host_pauses = 0;       // real clock: pauses of the host taken out of machine time
    uint64_t host_paused_ns = 0;    // and their length in all
};
MachineStats machine_stats();

// ---- test seams ------------------------------------------------------------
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
