// The virtual PC as the host (main.cpp, the front ends and the tests) sees it.
//
// The machine makes its devices itself at machine_start (the interrupt
// controllers, the timer, the VGA, the keyboard controller, the DMA
// controllers and the sound card at the resources BLASTER names) and drops
// them at machine_stop. How machine time moves is the clock's business
// (machine_clock.h): the virtual clock or the real one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/audio_sink.h"
#include "pc/device.h"
#include "pc/hardware.h"

// paced: the virtual clock held back to a host's clock (paced_clock.h); a
// build without threads serves `real` with it.
enum class ClockKind { real, virtual_time, paced };

struct MachineConfig {
    ClockKind clock = ClockKind::virtual_time;
    int privilege_level = 3;          // reported by privilege_level()
    bool sound_card = true;           // false: the card does not answer its reset
    std::vector<AudioOut*> audio_outputs;  // what the card plays goes to these (not owned)
    uint32_t card_flush_samples = 0;  // non-zero: the card hands its output over at least this often
    MachineTime port_cost = 1'000'000;  // virtual clock: machine time per port access (ps)
    const uint8_t* rom_font_8x8 = nullptr;  // 128 glyphs x 8 bytes placed at F000:FA6E
    bool scan_out = false;            // take the picture once per retrace for machine_snapshot
    HardwareVariants hardware;        // where the machine is stricter than the default one
    MachineTime quit_at = kNever;     // the host presses Esc at this machine time
    bool fast_run = false;            // begin in a fast run (machine_end_fast_run)
};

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
// Tears it down (device thread, devices, audio outputs); waits for a launched
// CPU thread first. Call it from the CPU thread or after machine_join. Safe to
// call twice.
void machine_stop();
bool machine_running();
const MachineConfig& machine_config();

// A machine started with config.fast_run runs on the virtual clock, as fast
// as its CPU goes, takes no picture and hands its card's output to no sink,
// until the program (on the CPU thread, outside any handler) calls this: the
// clock of config.clock then takes over at the machine time reached, and the
// picture and the sound go out as on any machine. Nothing happens without a
// fast run.
void machine_end_fast_run();
bool machine_in_fast_run();

// The viewer's pause, from any thread: on a clock that follows the host
// (real, paced) machine time stands still, and with it the devices, the
// picture and the card, until the pause ends; the virtual clock ignores it.
void machine_set_paused(bool paused);
bool machine_paused();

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
// The same picture before the DAC (scan_out.h): copies the newest picture if
// its serial differs from *serial, which it then updates; false when there
// is no picture or no newer one. The copy is made under a lock the CPU thread
// takes once per picture, and nothing else.
struct ScanPicture;
bool machine_take_picture(ScanPicture* out, uint64_t* serial);
uint8_t machine_video_mode();

struct MachineStats {
    uint64_t retraces = 0;          // retraces the VGA produced
    uint64_t halts = 0;             // halt_until_interrupt calls
    uint64_t idle_calls = 0;        // release_time_slice calls
    uint64_t interrupts = 0;        // handlers run
    uint64_t host_pauses = 0;       // real clock: pauses of the host taken out of machine time
    uint64_t host_paused_ns = 0;    // and their length in all
    uint64_t viewer_pauses = 0;     // machine_set_paused(true) calls that paused it
    uint64_t viewer_paused_ns = 0;  // host time spent paused
    MachineTime now = 0;            // machine time reached
};
MachineStats machine_stats();
// What the devices of the machine last stopped found left wrong at power-off
// (interrupt lines in service, masks, the timer's rate, DMA channels, the
// DSP) or done wrong meanwhile, one line each; empty when all was as the
// BIOS had it.
std::vector<std::string> machine_power_off_audit();
