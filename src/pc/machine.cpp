// The host's side of the machine and the program's operations of pc.h:
// power-on and power-off, the CPU thread, host events, pictures and figures.
// Everything that depends on time goes to the machine's clock.
#include "pc/machine.h"

#include <malloc.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "pc/blaster.h"
#include "pc/machine_core.h"
#include "pc/machine_internal.h"
#include "pc/memory.h"
#include "pc/paced_clock.h"

namespace {

Machine the_machine;

// Without threads `real` is served by the paced clock. `virtual_time` breaks out of the switch to
// the last return, so a kind outside the enum also gets a virtual clock.
std::unique_ptr<MachineClock> make_clock(ClockKind kind, Machine& machine) {
    switch (kind) {
        case ClockKind::real: return kSingleThreadHost ? make_paced_clock(machine) : make_real_clock(machine);
        case ClockKind::paced: return make_paced_clock(machine);
        case ClockKind::virtual_time: break;
    }
    return make_virtual_clock(machine);
}

MachineClock& machine_clock() {
    machine_ensure_started();
    return the_machine.clock();
}

// Where the clock shares the devices, the bus lock; otherwise nothing.
std::unique_lock<std::mutex> hold_bus() {
    // An empty unique_lock owns no mutex, so callers keep the result in a local either way and its
    // destructor unlocks only what was taken.
    if (!the_machine.clock().shares_devices()) return {};
    return std::unique_lock<std::mutex>(the_machine.bus_lock);
}

// Runs while no bus or clock exists: machine_start has stopped a running machine before and builds
// the new devices afterwards from the config stored here.
void reset_machine_state(const MachineConfig& config) {
    Machine& m = the_machine;
    m.config = config;
    m.now = 0;
    memory_reset(config.rom_font_8x8, config.hardware.ring_crossing);
    bios_reset_data();
    bios_default_vectors(m.vectors);
    m.cpu_thread.store(std::this_thread::get_id());
    {
        std::lock_guard<std::mutex> lock(m.host_lock);
        m.host_keys.clear();
        m.host_pending.store(false);
    }
    m.next_quit_press = config.quit_at;
    m.paused = false;
    m.viewer_pauses = 0;
    m.viewer_paused_ns = 0;
    m.scan.reset();
    m.video_mode.store(3);
    m.retraces.store(0);
    m.halts.store(0);
    m.idle_calls.store(0);
    m.interrupts.store(0);
}

}  // namespace

// ---- what the parts share ------------------------------------------------------

void Machine::bring_devices_to(MachineTime t) {
    // The flag is tested without the mutex, so the usual case of no key costs no lock. List and
    // flag change together under host_lock: a key posted meanwhile is either in this batch or sets
    // the flag again for the next call.
    if (host_pending.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(host_lock);
        for (uint8_t code : host_keys) bus->keyboard.type(code);
        host_keys.clear();
        host_pending.store(false, std::memory_order_relaxed);
    }
    // Esc is pressed again and again from the quit time on: a press before the
    // show listens to its keyboard (in its first fifth of a second) is lost.
    if (t >= next_quit_press) {
        // Counted from t, not from the missed due time, so a long jump of machine time gives one
        // press and not a burst of them.
        next_quit_press = t + kQuitRepeat;
        bus->keyboard.type(0x01);
        bus->keyboard.type(0x81);
    }
    bus->advance(t);
    // Copied into an atomic so that machine_stats can read the count without the bus lock.
    retraces.store(bus->vga.retrace_count(), std::memory_order_relaxed);
}

void Machine::take_picture_if_due(bool waiting) {
    if (config.scan_out && !fast_run.load(std::memory_order_relaxed) && clock().on_cpu_thread()) {
        scan.take_if_due(bus->vga, now, waiting);
    }
}

void Machine::publish_picture() {
    // The program writes video memory on the CPU thread, so copying it only there keeps the copy
    // from running alongside those writes.
    if (clock().on_cpu_thread()) scan.publish(video_memory());
}

bool Machine::acknowledge(InterruptHandler* handler) {
    const int vector = bus->pic.acknowledge();
    // A negative vector means that there is nothing to serve: *handler stays untouched and no
    // interrupt is counted.
    if (vector < 0) return false;
    interrupts.fetch_add(1, std::memory_order_relaxed);
    *handler = vectors[vector].handler;
    return true;
}

// ---- host side -------------------------------------------------------------------

void machine_start(const MachineConfig& config) {
    Machine& m = the_machine;
    if (m.running.load()) machine_stop();
    reset_machine_state(config);
    // Must come before the bus is made, as the card takes its resources from BLASTER. A value
    // already in the environment is kept.
    if (!std::getenv("BLASTER")) setenv("BLASTER", kBlasterExample, 1);
    m.bus = std::make_unique<Bus>(m.config);
    m.fast_run.store(config.fast_run);
    m.bus->card.hold_output(config.fast_run);
    // The two clocks have slots of their own, so machine_end_fast_run can build the second while
    // the first is still the active one.
    std::unique_ptr<MachineClock>& first = config.fast_run ? m.fast_clock : m.chosen_clock;
    first = config.fast_run ? make_fast_clock(m) : make_clock(config.clock, m);
    m.active_clock.store(first.get());
    // Set only after bus and active clock are in place, because other functions test `running` and
    // then use both.
    m.running.store(true);
    // Machine time begins once the devices are made (nothing reads it
    // before): opening the host's sound device may take a second, which the
    // machine should not see.
    first->start();
}

void machine_end_fast_run() {
    Machine& m = the_machine;
    if (!m.running.load() || !m.fast_run.load()) return;
    // The new clock is complete before it is published as active. The fast clock stays in its slot
    // until machine_stop, so a reference taken just before the switch remains valid.
    m.chosen_clock = make_clock(m.config.clock, m);
    m.bus->card.hold_output(false);
    m.fast_run.store(false);
    m.active_clock.store(m.chosen_clock.get(), std::memory_order_release);
    m.chosen_clock->start();
    bool paused;
    {
        std::lock_guard<std::mutex> lock(m.host_lock);
        paused = m.paused;
    }
    // A pause asked for during the fast run was only noted in m.paused; the clock that can obey it
    // learns of it here.
    if (paused) m.chosen_clock->set_paused(true);
}

bool machine_in_fast_run() { return the_machine.fast_run.load(); }

void machine_stop() {
    Machine& m = the_machine;
    if (!m.running.load()) return;
    // A thread cannot join itself, so a stop called from the CPU thread skips the wait.
    if (m.cpu.joinable() && m.cpu.get_id() != std::this_thread::get_id()) m.cpu.join();
    m.clock().stop();
    // The devices are brought to their end at the final machine time first, then audited; the
    // result is kept in the machine because the bus is gone a few lines later.
    m.bus->finish(m.clock().now(false));
    m.power_off_audit = m.bus->audit();
    // Taken back before the clocks are destroyed, so that the active pointer does not dangle; the
    // devices go last.
    m.active_clock.store(nullptr);
    m.chosen_clock.reset();
    m.fast_clock.reset();
    m.bus.reset();  // closes the WAV file with its final sizes
    m.running.store(false);
}

bool machine_running() { return the_machine.running.load(); }
const MachineConfig& machine_config() { return the_machine.config; }

void machine_ensure_started() {
    if (!the_machine.running.load(std::memory_order_relaxed)) machine_start(MachineConfig{});
}

namespace {

// dos_exit ends the program by throwing MachineExit, whose code becomes the result just like a
// normal return value. The result is written before the release store to `finished`, so whoever
// sees machine_finished() return true can also read it.
void run_program(int (*entry)(int, char**), int argc, char** argv) {
    Machine& m = the_machine;
    int code;
    try {
        code = entry(argc, argv);
    } catch (const MachineExit& e) {
        code = e.code;
    }
    m.clock().release_interrupt_flag();
    m.result = code;
    m.finished.store(true, std::memory_order_release);
}

}  // namespace

void machine_launch(int (*entry)(int, char**), int argc, char** argv) {
    machine_ensure_started();
    Machine& m = the_machine;
    // Assigning to a std::thread that is still joinable would terminate the process, so an earlier
    // program is waited for first.
    if (m.cpu.joinable()) m.cpu.join();
    m.finished.store(false);
    // Without threads the calling thread stays the CPU and runs the program
    // to its end here.
    if (kSingleThreadHost) {
        run_program(entry, argc, argv);
        return;
    }
    m.cpu = std::thread([entry, argc, argv] {
        // Done on the new thread before the program starts, so that this thread already counts as
        // the CPU at its first machine operation.
        the_machine.cpu_thread.store(std::this_thread::get_id());
        run_program(entry, argc, argv);
    });
}

bool machine_finished() { return the_machine.finished.load(std::memory_order_acquire); }

int machine_join() {
    // With no thread to wait for, as after a launch on a single-threaded host, this just returns
    // the stored result.
    if (the_machine.cpu.joinable()) the_machine.cpu.join();
    return the_machine.result;
}

void machine_key_event(uint8_t scan_code) {
    Machine& m = the_machine;
    {
        std::lock_guard<std::mutex> lock(m.host_lock);
        m.host_keys.push_back(scan_code);
        m.host_pending.store(true, std::memory_order_release);
    }
    // The clock is told after host_lock is released, since bring_devices_to takes that same
    // non-recursive mutex to fetch the keys.
    if (m.running.load()) m.clock().host_event_posted();
}

void machine_set_paused(bool paused) {
    Machine& m = the_machine;
    if (!m.running.load()) return;
    {
        std::lock_guard<std::mutex> lock(m.host_lock);
        // Repeating the current state changes nothing: a second pause neither counts again nor
        // moves the start of the first.
        if (m.paused == paused) return;
        m.paused = paused;
        const uint64_t now = host_monotonic_ns();
        if (paused) {
            m.paused_since_ns = now;
            ++m.viewer_pauses;
        } else {
            // The length is added only at the resume, so machine_stats does not include a pause
            // still going on.
            m.viewer_paused_ns += now - m.paused_since_ns;
        }
    }
    // In a fast run the request is only recorded; machine_end_fast_run passes it on.
    if (!m.fast_run.load()) m.clock().set_paused(paused);
}

bool machine_paused() {
    std::lock_guard<std::mutex> lock(the_machine.host_lock);
    return the_machine.paused;
}

void machine_press_escape() {
    machine_key_event(0x01);
    machine_key_event(0x81);
}

MachineTime machine_now() {
    // With no clock to ask, the last time stored in the machine is given.
    if (!the_machine.running.load()) return the_machine.now;
    return the_machine.clock().now(false);
}

void machine_run_for(MachineTime duration) { machine_clock().run_for(duration); }

bool machine_take_picture(ScanPicture* out, uint64_t* serial) { return the_machine.scan.take_picture(out, serial); }

bool machine_snapshot(uint8_t* rgb888_320x200, uint64_t* serial) {
    auto picture = std::make_unique<ScanPicture>();
    // Starts at 0 and not at the caller's *serial, so the newest picture is delivered even if the
    // caller has had it; comparing serials is left to the caller.
    uint64_t taken = 0;
    if (!machine_take_picture(picture.get(), &taken)) return false;
    vga_scan_out(picture->state, picture->video, rgb888_320x200);
    if (serial) *serial = taken;
    return true;
}

uint8_t machine_video_mode() { return the_machine.video_mode.load(); }
void machine_note_video_mode(uint8_t mode) { the_machine.video_mode.store(mode); }

std::vector<std::string> machine_power_off_audit() { return the_machine.power_off_audit; }

MachineStats machine_stats() {
    Machine& m = the_machine;
    MachineStats s;
    s.retraces = m.retraces.load();
    s.halts = m.halts.load();
    s.idle_calls = m.idle_calls.load();
    s.interrupts = m.interrupts.load();
    {
        std::lock_guard<std::mutex> lock(m.host_lock);
        s.viewer_pauses = m.viewer_pauses;
        s.viewer_paused_ns = m.viewer_paused_ns;
    }
    s.now = machine_now();
    if (m.running.load()) {
        const auto lock = hold_bus();
        const MachineClock::HostPauses pauses = m.clock().host_pauses();
        s.host_pauses = pauses.count;
        s.host_paused_ns = pauses.held_ns;
    }
    return s;
}

BusSession::BusSession() {
    machine_ensure_started();
    Machine& m = the_machine;
    // The lock comes before the time is read, so where devices are shared no other holder can move
    // them between the reading and bringing them up to now_. It is held as long as the session
    // object lives.
    lock_ = hold_bus();
    now_ = m.clock().now(true);
    bus_ = m.bus.get();
    m.bring_devices_to(now_);
}

Bus& machine_bus() {
    machine_ensure_started();
    return *the_machine.bus;
}

bool bus_memory_accessible() { return the_machine.clock().memory_accessible(); }

// ---- what the program sees -----------------------------------------------------

void write_port(uint16_t port, uint8_t value) { machine_clock().write_port(port, value); }
uint8_t read_port(uint16_t port) { return machine_clock().read_port(port); }
void disable_interrupts() { machine_clock().disable_interrupts(); }
void enable_interrupts() { machine_clock().enable_interrupts(); }
bool interrupts_enabled() { return machine_clock().interrupts_enabled(); }

InterruptVector get_interrupt_vector(uint8_t vector) {
    machine_ensure_started();
    const auto lock = hold_bus();
    // The vector is copied into the return value before the local lock is destroyed, so it is read
    // whole under the lock.
    return the_machine.vectors[vector];
}

void set_interrupt_vector(uint8_t vector, InterruptVector handler) {
    machine_ensure_started();
    const auto lock = hold_bus();
    the_machine.vectors[vector] = handler;
}

void chain_interrupt(InterruptVector previous) {
    // A vector without a handler ends the chain quietly.
    if (previous.handler) previous.handler();
}

void halt_until_interrupt() {
    // The clock is fetched before counting because this may start the machine, which sets the
    // counters to 0 and would lose this halt.
    MachineClock& c = machine_clock();
    the_machine.halts.fetch_add(1, std::memory_order_relaxed);
    c.halt();
}

void release_time_slice() {
    MachineClock& c = machine_clock();
    the_machine.idle_calls.fetch_add(1, std::memory_order_relaxed);
    c.idle();
}

int privilege_level() {
    machine_ensure_started();
    // The hardware variant wins over the configured level: with ring0 set and privilege_level 3
    // the program sees 0.
    return the_machine.config.hardware.ring0 ? 0 : the_machine.config.privilege_level;
}

uint32_t poll_shared_word(const std::atomic<uint32_t>& word) { return machine_clock().poll_shared_word(word); }

uint64_t host_monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds are widened to 64 bits before the multiplication; 2 s and 5 ns give 2,000,000,005.
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t host_heap_in_use() {
#if defined(__EMSCRIPTEN__)
    const struct mallinfo heap = mallinfo();  // one arena, no mallinfo2
    return static_cast<uint64_t>(heap.uordblks) + static_cast<uint64_t>(heap.hblkhd);
#else
    const struct mallinfo2 heap = mallinfo2();  // all arenas
    // Large blocks that malloc maps directly are counted in hblkhd and not in uordblks, so both
    // are needed for the total.
    return heap.uordblks + heap.hblkhd;
#endif
}

// Unwinding runs the destructors of the program's locals on the way out; a catch-all in the
// program that does not rethrow would stop the exit.
void dos_exit(int code) { throw MachineExit{code}; }
