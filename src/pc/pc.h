// The machine as the show sees it: ports, interrupts, BIOS and DPMI services.
// Everything the show does to the hardware goes through these operations; the
// virtual PC behind them lives in the rest of this directory.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

// The one reading of the BLASTER text, shared by the machine's card and the
// show's driver.
#include "pc/blaster.h"

// ---- I/O ports -----------------------------------------------------------
void write_port(uint16_t port, uint8_t value);
uint8_t read_port(uint16_t port);

// ---- interrupt flag and vectors -----------------------------------------
void disable_interrupts();
void enable_interrupts();
bool interrupts_enabled();

// An interrupt handler runs with interrupts disabled. It must acknowledge the
// interrupt controller itself (or chain to a handler that does) and then
// return, which stands for the return from the interrupt.
using InterruptHandler = void (*)();

// A protected-mode vector: the handler, plus the selector:offset form a DOS
// extender would hand out (only compared, never dereferenced).
struct InterruptVector {
    InterruptHandler handler = nullptr;
    uint16_t selector = 0;
    uint32_t offset = 0;
};

InterruptVector get_interrupt_vector(uint8_t vector);
void set_interrupt_vector(uint8_t vector, InterruptVector handler);
inline void set_interrupt_vector(uint8_t vector, InterruptHandler handler) {
    set_interrupt_vector(vector, InterruptVector{handler, 0, 0});
}
// Passes the current interrupt on to a saved handler; that handler
// acknowledges the controller. Returns when it has run.
void chain_interrupt(InterruptVector previous);

// Enables interrupts and halts in one step; returns after an interrupt ran.
void halt_until_interrupt();
// The DPMI idle call (interrupt 2Fh, AX = 1680h).
void release_time_slice();
// Current privilege level of the program (0 = ring 0, 3 = ring 3).
int privilege_level();

// Reads a word that an interrupt handler updates. On the real clock this is a
// plain atomic load; on the virtual clock it also lets a little machine time
// pass and delivers what falls due, so that a loop spinning on the word moves.
uint32_t poll_shared_word(const std::atomic<uint32_t>& word);

// ---- BIOS ------------------------------------------------------------------
// Interrupt 10h, AH = 0: set video mode (0x13 and 3 are used).
void bios_set_video_mode(uint8_t mode);
// Interrupt 10h, AH = 1: cursor shape.
void bios_set_cursor_shape(uint16_t cx);

// ---- memory ------------------------------------------------------------------
// Linear pointer to physical memory (conventional memory, video memory, ROM).
// Under the extender linear = physical below 1 MB; address must be < 0x100000.
uint8_t* linear_pointer(uint32_t physical_address);
// Video memory at physical 0xA0000 (64 KB).
uint8_t* video_memory();

struct LowMemoryBlock {
    uint16_t segment = 0;   // real-mode segment: physical address = segment * 16
    uint16_t selector = 0;  // protected-mode selector, 0 never given out
};
// DPMI 0100h: allocates paragraphs * 16 bytes of conventional memory.
bool alloc_low_memory(uint16_t paragraphs, LowMemoryBlock* out);
// DPMI 0101h.
void free_low_memory(uint16_t selector);

// Host monotonic time in ns, for instrumentation only (never for pacing).
uint64_t host_monotonic_ns();
// Bytes the host's C heap has handed out and not yet taken back, for
// instrumentation only.
uint64_t host_heap_in_use();

// Ends the program with an exit code, as the DOS terminate call does: the
// show's entry does not return; the host sees `code` as the exit code.
[[noreturn]] void dos_exit(int code);

// ---- files -------------------------------------------------------------------
// Opens a DOS file name ("audios\\point.wav"): backslashes become slashes;
// relative names are looked up beside the executable, then in the current
// directory, matching case as DOS does. Writing modes create relative names
// in the current directory, the path (folders too) exactly as given, and hold an
// exclusive lock on the file while it is open (a second writer is refused
// with a line on standard error). Only regular files are read, and nothing
// blocks: a FIFO or a device is refused. Returns nullptr when the file cannot
// be opened.
std::FILE* dos_fopen(const char* dos_name, const char* mode);
// Opens a DOS name for writing as dos_fopen does, to be written over from its
// start in place: created when missing, locked, never emptied (its writer
// cuts it to its length at the end), and only when it is a regular file (a
// FIFO, a device or a directory is refused). Nothing blocks in open.
std::FILE* dos_fopen_to_rewrite(const char* dos_name);
// Why the last dos_fopen or dos_fopen_to_rewrite of this thread failed: the
// system's reason, "not a regular file", "a directory" or "in use by another
// recording".
const char* dos_last_failure();
// Says on standard error, once per name, that the data file `dos_name`
// cannot be used and the show goes on without it. `problem` says what is
// wrong with it; null when it could not be opened, for the reason that the
// last failed dos_fopen of this thread found. When its folder (audios/) is
// found in none of the places data is read from, that is said instead, once
// for all its files, naming those places.
void dos_report_unusable_file(const char* dos_name, const char* problem);
// Says on standard error, once per name, that the data file `dos_name` is
// damaged (`problem`) and the show uses what it holds.
void dos_report_partial_file(const char* dos_name, const char* problem);
// A host that fetches the show's data files while the show runs (the page)
// says which ones are still on their way (`on_its_way`, given the name with
// slashes): a file that cannot be opened because it has not arrived is not
// reported, nor counted as reported, since the show opens it again when a
// scene needs it. The host names the ones it misses itself.
void dos_set_arrival_check(bool (*on_its_way)(const char* name));
