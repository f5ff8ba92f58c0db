// The machine core: the bus, the interrupt flag and delivery, halt and idle,
// and the two clocks that drive the devices.
//
// Virtual clock: one thread. Machine time moves by config.port_cost at every
// port access and poll, and jumps to the next device event in a halt or an
// idle call; interrupts are delivered at those points. Nothing depends on the
// host, so a run is reproducible to the picosecond.
//
// Real clock: machine time is the host's monotonic clock since start, less
// the pauses of the host that held the device thread up at a timer's edge
// (see host_timeline.h). A device thread sleeps until the next device event,
// raises the request and runs the handler itself. The interrupt flag is a
// monitor: while the CPU thread has interrupts disabled no handler starts, a
// handler excludes the CPU's disable_interrupts, and halts wait on the same
// monitor until a handler ran. Device state is behind the bus lock.
#include "platform/machine.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/front_end.h"
#include "platform/host_timeline.h"
#include "platform/keyboard.h"
#include "platform/machine_internal.h"
#include "platform/memory.h"
#include "platform/paced_clock.h"
#include "platform/pic.h"
#include "platform/pit.h"
#include "platform/timebase.h"
#include "platform/vga.h"

namespace {

constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;
constexpr const char* kDefaultBlaster = "A220 I5 D1 H5 T6";
constexpr int kMaxFactories = 8;
// Virtual clock: a halt that no interrupt ends gives up after this long.
constexpr MachineTime kVirtualHaltGuard = kPicosPerSecond;
// Real clock: the same guard; an idle call with interrupts disabled, which
// no handler can end, returns after this long.
constexpr auto kRealHaltGuard = std::chrono::milliseconds(100);
constexpr auto kIdleWait = std::chrono::milliseconds(1);
// Real clock, the host's pauses: from a timer edge to the end of the
// handlers it leads to, the device thread's readings of the time are due
// within these allowances of one another; beyond, the host held it up.
// Between the readings of a handler: microseconds apart, well within the
// 64 us retrace pulse.
constexpr uint64_t kReadingAllowanceNs = 40'000;
// From the edge to the first reading: the latency of an interrupt, which
// the frame clock's 512 counts (430 us) of lead before the retrace absorb.
constexpr uint64_t kEdgeAllowanceNs = 250'000;
// A handler polling for the retrace idles while the retrace is at least
// kRetraceIdleLeast off, until kRetraceIdleLead before it begins; waking
// later than kReadingAllowanceNs before it is the host's doing.
constexpr MachineTime kRetraceIdleLeast = 200'000'000;
constexpr MachineTime kRetraceIdleLead = 100'000'000;

struct Factory {
    DeviceCreate create;
    DeviceDestroy destroy;
};

// Filled by static initialisers of other files, hence constant-initialised.
constinit Factory factories[kMaxFactories] = {};
constinit int factory_count = 0;

struct Made {
    Device* device;
    DeviceDestroy destroy;
};

struct Machine {
    std::atomic<bool> running{false};
    MachineConfig config;
    bool real = false;
    bool paced = false;        // the virtual clock held back to the host's (paced_clock.h)
    MachineTime pace_check = 0;  // paced: when a busy CPU next looks at the host's clock

    std::mutex bus;            // device state, the vectors and `now` on the real clock
    MachineTime now = 0;       // virtual: the CPU's time; real: latest reading
    HostTimeline timeline;     // real: written by the device thread, bus lock held
    std::vector<Device*> devices;
    InterruptVector vectors[256];
    Made made[kMaxFactories] = {};
    int made_count = 0;

    // Virtual clock: the CPU's interrupt flag and handler nesting.
    bool cpu_if = true;
    int handler_depth = 0;

    // Real clock: the interrupt-flag monitor.
    std::mutex irq;
    std::condition_variable irq_cv;
    bool if_clear = false;         // the CPU thread has interrupts disabled
    bool handler_running = false;  // the device thread runs a handler
    bool irq_waiting = false;      // the device thread waits for the flag
    uint64_t handlers_run = 0;
    bool stopping = false;         // written holding both locks

    // Real clock: the device thread and what it waits for.
    std::thread device_thread;
    std::condition_variable device_cv;
    MachineTime device_wake_at = 0;  // 0 while it is awake
    // Device thread only: its latest reading of the time while it serves a
    // timer edge, whose gaps the timeline forgives (watching).
    bool watching = false;
    uint64_t watched_host_ns = 0;  // the host instant of that reading
    MachineTime watched_time = 0;  // what it read
    uint64_t allowance_ns = 0;     // the next reading is due within this
    // Other threads' readings of the time stop here until the device thread
    // has caught up: the timer edge it sleeps towards, or its latest reading
    // while it serves one, plus the allowance. So a pause of the host
    // that keeps the device thread from the edge is never seen by the CPU
    // either, and can be forgiven whole. Lifted while the device thread
    // waits for the CPU to enable interrupts.
    MachineTime barrier = kNever;
    std::atomic<bool> device_waits_for_flag{false};
    // The timer edge the device thread serves next; kNever while it serves
    // one. The CPU's accesses move it earlier when they arm the timer sooner.
    MachineTime timer_edge = kNever;
    bool cpu_parked = false;         // the CPU waits in a halt or idle call
    std::atomic<std::thread::id> cpu_thread;
    std::atomic<uint64_t> snapshot_due_ns{0};  // host ns

    // Host events waiting to enter the keyboard controller.
    std::mutex host;
    std::vector<uint8_t> host_keys;
    std::atomic<bool> host_pending{false};

    // Scan-out: taken on the CPU thread (video memory is its own), handed to
    // the front end as it stands before the DAC, converted on the reader's side.
    uint64_t snapped_retrace = 0;
    bool capture_pending = false;
    std::unique_ptr<ScanPicture> back;
    std::mutex front;
    std::unique_ptr<ScanPicture> front_picture;
    uint64_t front_serial = 0;
    bool has_picture = false;
    std::atomic<uint8_t> video_mode{3};

    // The CPU thread of machine_launch.
    std::thread cpu;
    std::atomic<bool> finished{false};
    int result = 0;

    std::atomic<uint64_t> retraces{0};
    std::atomic<uint64_t> halts{0};
    std::atomic<uint64_t> idle_calls{0};
    std::atomic<uint64_t> interrupts{0};
};

Machine M;

thread_local bool tl_device_thread = false;
thread_local int tl_handler_depth = 0;  // real clock: handlers on this thread

bool on_cpu_thread() {
    if (tl_device_thread) return false;
    return !M.real || std::this_thread::get_id() == M.cpu_thread.load();
}

// ---- time and devices --------------------------------------------------------

// Device thread, bus lock held: a pause of the host since the last watched
// reading is taken out of machine time, as far as nobody read the time
// meanwhile.
void forgive_host_pause(uint64_t host_ns) {
    if (!M.watching || host_ns <= M.watched_host_ns + M.allowance_ns) return;
    const MachineTime resume = std::max(M.now, M.watched_time + M.allowance_ns * 1000);
    M.timeline.hold(host_ns, resume / 1000);
}

// Device thread: the next reading is due by `host_ns` + `allowance_ns`, when
// machine time reads `time` + `allowance_ns`; other threads wait there.
void watch_reading(uint64_t host_ns, MachineTime time, uint64_t allowance_ns) {
    M.watched_host_ns = host_ns;
    M.watched_time = time;
    M.allowance_ns = allowance_ns;
    M.barrier = time + allowance_ns * 1000;
}

MachineTime edge_barrier(MachineTime edge) { return edge == kNever ? kNever : edge + kEdgeAllowanceNs * 1000; }

// Bus lock held: the timer edge to serve next and the barrier before it.
void expect_timer_edge(MachineTime edge) {
    M.timer_edge = edge;
    if (!M.watching) M.barrier = edge_barrier(edge);
}

// Bus lock held, CPU side: an access that armed the timer for an earlier
// edge than the device thread expects brings the edge and the barrier
// forward.
void note_timer_edge(MachineTime t) {
    const MachineTime edge = pit_next_event(t);
    if (edge < M.timer_edge) expect_timer_edge(edge);
}

// Real clock, bus lock held: the present, never before an earlier reading.
MachineTime real_time_locked() {
    const uint64_t host_ns = host_monotonic_ns();
    if (tl_device_thread) forgive_host_pause(host_ns);
    MachineTime t = M.timeline.machine_ns(host_ns) * 1000;
    if (!tl_device_thread && t > M.barrier && !M.device_waits_for_flag.load(std::memory_order_relaxed)) {
        t = M.barrier;
    }
    if (t > M.now) M.now = t;
    if (tl_device_thread && M.watching) watch_reading(host_ns, M.now, kReadingAllowanceNs);
    return M.now;
}

void drain_host_keys() {
    if (!M.host_pending.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(M.host);
    for (uint8_t code : M.host_keys) keyboard_type(code);
    M.host_keys.clear();
    M.host_pending.store(false, std::memory_order_relaxed);
}

void bring_devices_to(MachineTime t) {
    drain_host_keys();
    pit_advance(t);
    vga_advance(t);
    M.retraces.store(vga_retrace_count(), std::memory_order_relaxed);
    for (Device* d : M.devices) d->advance(t);
}

// The attached devices' next event; the timer's is apart, since only its
// interrupt needs to be served to the microsecond.
MachineTime device_next_event(MachineTime t) {
    MachineTime next = kNever;
    for (const Device* d : M.devices) {
        const MachineTime e = d->next_event(t);
        if (e < next) next = e;
    }
    return next;
}

MachineTime next_event_time(MachineTime t) {
    const MachineTime timer = pit_next_event(t);
    const MachineTime other = device_next_event(t);
    return timer < other ? timer : other;
}

uint8_t bus_read(uint16_t port, MachineTime t) {
    if (pic_owns_port(port)) return pic_read(port);
    if (pit_owns_port(port)) return pit_read(port, t);
    if (vga_owns_port(port)) return vga_read(port, t);
    if (keyboard_owns_port(port)) return keyboard_read(port);
    for (Device* d : M.devices) {
        if (d->owns_port(port)) return d->read(port, t);
    }
    return 0xFF;
}

void bus_write(uint16_t port, uint8_t value, MachineTime t) {
    if (pic_owns_port(port)) return pic_write(port, value);
    if (pit_owns_port(port)) return pit_write(port, value, t);
    if (vga_owns_port(port)) return vga_write(port, value, t);
    if (keyboard_owns_port(port)) return keyboard_write(port, value);
    for (Device* d : M.devices) {
        if (d->owns_port(port)) return d->write(port, value, t);
    }
}

// ---- scan-out ------------------------------------------------------------------

// Takes the VGA's side of the picture once per retrace, once the picture
// scanned after it is on display; at the entry of a halt or an idle call as
// soon as the retrace has begun, since the CPU may sleep past the next one.
void snapshot_check(bool waiting) {
    if (!M.config.scan_out || !on_cpu_thread() || !vga_retraced()) return;
    const uint64_t n = vga_retrace_count();
    if (n == M.snapped_retrace) return;
    const MachineTime from = waiting ? vga_last_retrace_start() : vga_display_start();
    if (M.now < from) return;
    M.snapped_retrace = n;
    vga_scan_state(&M.back->state);
    M.capture_pending = true;
}

// Copies video memory for a taken picture (outside the bus lock) and
// publishes it.
void finish_capture() {
    if (!on_cpu_thread() || !M.capture_pending) return;
    M.capture_pending = false;
    std::memcpy(M.back->video, video_memory(), sizeof M.back->video);
    std::lock_guard<std::mutex> lock(M.front);
    M.front_picture.swap(M.back);
    ++M.front_serial;
    M.has_picture = true;
}

// Real clock: when a poll on the CPU thread next has a picture to take.
void publish_snapshot_due() {
    if (!M.config.scan_out) return;
    MachineTime due;
    if (vga_retraced() && vga_retrace_count() != M.snapped_retrace) {
        due = vga_display_start();
    } else {
        due = vga_next_retrace_start();
        if (due != kNever) due += vga_display_start() - vga_last_retrace_start();
    }
    M.snapshot_due_ns.store(due == kNever ? UINT64_MAX : M.timeline.host_ns(due / 1000), std::memory_order_relaxed);
}

// ---- virtual clock -------------------------------------------------------------

struct HandlerScope {
    HandlerScope() {
        ++M.handler_depth;
        M.cpu_if = false;
    }
    ~HandlerScope() {
        --M.handler_depth;
        M.cpu_if = true;
    }
};

bool deliver_virtual() {
    bool any = false;
    while (M.cpu_if && M.handler_depth == 0) {
        const int vector = pic_acknowledge();
        if (vector < 0) break;
        M.interrupts.fetch_add(1, std::memory_order_relaxed);
        HandlerScope scope;
        if (InterruptHandler h = M.vectors[vector].handler) h();
        any = true;
    }
    return any;
}

void virtual_moment(MachineTime t) {
    M.now = t;
    bring_devices_to(t);
    snapshot_check(false);
    finish_capture();
}

// Paced: a CPU that polls instead of halting looks at the host's clock every
// millisecond of machine time.
constexpr MachineTime kPaceCheckInterval = kPicosPerSecond / 1000;

void virtual_step() {
    if (M.paced && M.now >= M.pace_check) {
        paced_hold(M.now, M.now);
        M.pace_check = M.now + kPaceCheckInterval;
    }
    virtual_moment(M.now + M.config.port_cost);
    deliver_virtual();
}

// Halt (flag set, until a handler ran) or idle call (the next event only).
void virtual_wait(bool halt) {
    if (M.handler_depth > 0) return;
    if (halt) M.cpu_if = true;
    bring_devices_to(M.now);
    snapshot_check(true);
    finish_capture();
    const MachineTime limit = M.now + kVirtualHaltGuard;
    for (;;) {
        if (deliver_virtual()) return;
        MachineTime t = next_event_time(M.now);
        bool last = !halt;
        if (t == kNever) {  // nothing will ever interrupt: let one retrace pass
            t = vga_next_retrace_start();
            if (t == kNever) t = M.now + dot_time(kFrameDots);
            last = true;
        }
        if (t <= M.now) t = M.now + 1;
        if (t >= limit) {
            t = limit;
            last = true;
        }
        if (M.paced) paced_hold(M.now, t);
        virtual_moment(t);
        if (last) {
            deliver_virtual();
            return;
        }
    }
}

void virtual_run_for(MachineTime duration) {
    const MachineTime end = M.now + duration;
    bring_devices_to(M.now);
    deliver_virtual();
    for (;;) {
        MachineTime t = next_event_time(M.now);
        if (t <= M.now) t = M.now + 1;
        if (t > end) break;
        virtual_moment(t);
        deliver_virtual();
    }
    virtual_moment(end);
    deliver_virtual();
}

// ---- real clock ----------------------------------------------------------------

std::chrono::steady_clock::time_point host_time_point(MachineTime t) {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(M.timeline.host_ns(t / 1000)));
}

// Bus lock held, CPU side: wakes the device thread if it sleeps past what
// the access just made due.
void wake_device_if_needed(MachineTime t) {
    if (M.device_wake_at == 0) return;
    if (pic_pending_vector() >= 0 || next_event_time(t) < M.device_wake_at) {
        M.device_cv.notify_one();
    }
}

template <typename Op>
auto real_access(Op op) {
    std::unique_lock<std::mutex> lock(M.bus);
    const MachineTime t = real_time_locked();
    bring_devices_to(t);
    snapshot_check(false);
    auto v = op(t);
    if (!tl_device_thread) {
        note_timer_edge(t);
        wake_device_if_needed(t);
    }
    publish_snapshot_due();
    lock.unlock();
    finish_capture();
    return v;
}

// Device thread: takes the interrupt flag, acknowledges and runs a handler.
void deliver_real() {
    {
        std::unique_lock<std::mutex> lock(M.irq);
        M.irq_waiting = true;
        if (M.if_clear) M.device_waits_for_flag.store(true);
        M.irq_cv.wait(lock, [] { return !M.if_clear || M.stopping; });
        M.device_waits_for_flag.store(false);
        M.irq_waiting = false;
        if (M.stopping) {
            M.irq_cv.notify_all();
            return;
        }
        M.handler_running = true;
    }
    int vector;
    InterruptHandler handler = nullptr;
    {
        std::lock_guard<std::mutex> lock(M.bus);
        bring_devices_to(real_time_locked());
        vector = pic_acknowledge();
        if (vector >= 0) handler = M.vectors[vector].handler;
    }
    if (vector >= 0) {
        M.interrupts.fetch_add(1, std::memory_order_relaxed);
        ++tl_handler_depth;
        if (handler) handler();
        --tl_handler_depth;
    }
    std::lock_guard<std::mutex> lock(M.irq);
    M.handler_running = false;
    if (vector >= 0) ++M.handlers_run;
    M.irq_cv.notify_all();
}

// Wakes from sleep without the kernel's default slack and, where the host
// allows it, ahead of ordinary threads.
void make_device_thread_prompt() {
#if !defined(__EMSCRIPTEN__)  // a single-thread build never starts the device thread
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param param = {};
    param.sched_priority = 5;
    (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);  // refused without the privilege
#endif
}

// Bus lock held: sleeps until `wake` unless woken first.
void device_sleep(std::unique_lock<std::mutex>& lock, MachineTime wake) {
    M.device_wake_at = wake;
    if (wake == kNever) {
        M.device_cv.wait(lock);
    } else {
        M.device_cv.wait_until(lock, host_time_point(wake));
    }
    M.device_wake_at = 0;
}

// Bus lock held: once the host has passed the timer edge to serve, the
// device thread's readings are watched for the host's pauses from the edge
// on, until it sleeps again.
void watch_from_edge() {
    if (M.timer_edge == kNever || M.watching) return;
    const uint64_t at = M.timeline.host_ns(M.timer_edge / 1000);
    if (host_monotonic_ns() < at) return;
    M.watching = true;
    watch_reading(at, M.timer_edge, kEdgeAllowanceNs);
    M.timer_edge = kNever;
}

// The timer's interrupt is due within about half a millisecond of its edge
// (the retrace it announces begins 512 counts later), other devices' events
// whenever convenient; the thread sleeps to the next of them. Where the host
// wakes it too late, or stops it in the handler, the timeline forgives it.
void device_thread_main() {
    tl_device_thread = true;
    make_device_thread_prompt();
    std::unique_lock<std::mutex> lock(M.bus);
    while (!M.stopping) {
        watch_from_edge();
        const MachineTime t = real_time_locked();
        bring_devices_to(t);
        publish_snapshot_due();
        if (pic_pending_vector() >= 0) {
            lock.unlock();
            deliver_real();
            lock.lock();
            continue;
        }
        M.watching = false;
        expect_timer_edge(pit_next_event(t));
        device_sleep(lock, std::min(M.timer_edge, device_next_event(t)));
    }
}

// Device thread, watching, after a read of the input status that found no
// retrace: a handler that polls for the retrace has nothing to see until
// shortly before it begins, so the thread sleeps till then instead of
// polling. The sleep counts as a reading at its planned end, so that only
// oversleeping it into the retrace is forgiven.
void idle_until_retrace_nears() {
    std::unique_lock<std::mutex> lock(M.bus);
    const MachineTime next = vga_next_retrace_start();
    if (next == kNever || next < M.now + kRetraceIdleLeast) return;
    const MachineTime wake = next - kRetraceIdleLead;
    constexpr uint64_t kAllowanceNs = kRetraceIdleLead / 1000 - kReadingAllowanceNs;
    M.barrier = wake + kAllowanceNs * 1000;
    device_sleep(lock, wake);
    const uint64_t wake_host_ns = M.timeline.host_ns(wake / 1000);
    if (host_monotonic_ns() >= wake_host_ns) {
        watch_reading(wake_host_ns, wake, kAllowanceNs);
    } else {  // woken early: as it was
        watch_reading(M.watched_host_ns, M.watched_time, M.allowance_ns);
    }
}

// CPU thread, bus lock held: from now on the devices may use memory, so the
// device thread is woken if it sleeps past their next event.
void park_cpu(MachineTime t) {
    M.cpu_parked = true;
    wake_device_if_needed(t);
}

void unpark_cpu() {
    std::lock_guard<std::mutex> lock(M.bus);
    M.cpu_parked = false;
}

// CPU thread at the entry of a halt or idle call: the picture, then parking.
void real_wait_entry() {
    {
        std::lock_guard<std::mutex> lock(M.bus);
        const MachineTime t = real_time_locked();
        bring_devices_to(t);
        snapshot_check(true);
        publish_snapshot_due();
        park_cpu(t);
    }
    finish_capture();
}

void real_halt() {
    if (tl_handler_depth > 0) return;
    real_wait_entry();
    {
        std::unique_lock<std::mutex> lock(M.irq);
        const uint64_t seen = M.handlers_run;
        M.if_clear = false;
        M.irq_cv.notify_all();
        M.irq_cv.wait_for(lock, kRealHaltGuard,
                          [seen] { return M.handlers_run != seen || M.stopping; });
    }
    unpark_cpu();
}

// The time slice is given up until a handler has run, which is what a
// program idles for (the frame clock waits for its tick), rather than for a
// fixed slice that would wake it a thousand times a second. With interrupts
// disabled no handler can run, and the call returns after a short wait.
void real_idle() {
    if (tl_handler_depth > 0) return;
    real_wait_entry();
    {
        std::unique_lock<std::mutex> lock(M.irq);
        const uint64_t seen = M.handlers_run;
        const auto limit = M.if_clear ? kIdleWait : kRealHaltGuard;
        M.irq_cv.wait_for(lock, limit, [seen] { return M.handlers_run != seen || M.stopping; });
    }
    unpark_cpu();
}

void real_run_for(MachineTime duration) {
    std::chrono::steady_clock::time_point end;
    {
        std::lock_guard<std::mutex> lock(M.bus);
        const MachineTime t = real_time_locked();
        end = host_time_point(t + duration);
        bring_devices_to(t);
        park_cpu(t);
    }
    {
        std::unique_lock<std::mutex> lock(M.irq);
        M.irq_cv.wait_until(lock, end, [] { return M.stopping; });
    }
    unpark_cpu();
}

void stop_device_thread() {
    {
        std::lock_guard<std::mutex> bus(M.bus);
        std::lock_guard<std::mutex> irq(M.irq);
        M.stopping = true;
    }
    M.device_cv.notify_all();
    M.irq_cv.notify_all();
    if (M.device_thread.joinable()) M.device_thread.join();
}

// A program that ended with interrupts disabled leaves the devices running.
void release_interrupt_flag() {
    if (!M.real) {
        M.cpu_if = true;
        return;
    }
    std::lock_guard<std::mutex> lock(M.irq);
    M.if_clear = false;
    M.irq_cv.notify_all();
}

void reset_machine_state(const MachineConfig& config) {
    M.config = config;
    M.real = config.clock == ClockKind::real && !kSingleThreadHost;
    M.paced = config.clock == ClockKind::real && kSingleThreadHost && paced_host_present();
    M.pace_check = 0;
    M.now = 0;
    M.watching = false;
    M.barrier = kNever;
    M.device_waits_for_flag.store(false);
    M.timer_edge = kNever;
    memory_reset(config.rom_font_8x8);
    bios_reset_data();
    pic_reset();
    pit_reset();
    vga_reset();
    keyboard_reset();
    bios_default_vectors(M.vectors);
    M.devices.clear();
    M.made_count = 0;
    M.cpu_if = true;
    M.handler_depth = 0;
    M.if_clear = false;
    M.handler_running = false;
    M.irq_waiting = false;
    M.handlers_run = 0;
    M.stopping = false;
    M.device_wake_at = 0;
    M.cpu_parked = false;
    M.cpu_thread.store(std::this_thread::get_id());
    M.snapshot_due_ns.store(0);
    {
        std::lock_guard<std::mutex> lock(M.host);
        M.host_keys.clear();
        M.host_pending.store(false);
    }
    M.snapped_retrace = 0;
    M.capture_pending = false;
    if (!M.back) M.back = std::make_unique<ScanPicture>();
    {
        std::lock_guard<std::mutex> lock(M.front);
        if (!M.front_picture) M.front_picture = std::make_unique<ScanPicture>();
        M.front_serial = 0;
        M.has_picture = false;
    }
    M.video_mode.store(3);
    M.retraces.store(0);
    M.halts.store(0);
    M.idle_calls.store(0);
    M.interrupts.store(0);
}

}  // namespace

// ---- host side -------------------------------------------------------------------

void machine_register_device_factory(DeviceCreate create, DeviceDestroy destroy) {
    for (int i = 0; i < factory_count; ++i) {
        if (factories[i].create == create && factories[i].destroy == destroy) return;
    }
    if (factory_count < kMaxFactories) factories[factory_count++] = Factory{create, destroy};
}

void machine_start(const MachineConfig& config) {
    if (M.running.load()) machine_stop();
    reset_machine_state(config);
    if (!std::getenv("BLASTER")) setenv("BLASTER", kDefaultBlaster, 1);
    M.running.store(true);
    for (int i = 0; i < factory_count; ++i) {
        if (Device* d = factories[i].create(M.config)) {
            M.made[M.made_count++] = Made{d, factories[i].destroy};
        }
    }
    // Machine time begins once the devices are made (nothing reads it
    // before): opening the host's sound device may take a second, which the
    // machine should not see.
    M.timeline.reset(host_monotonic_ns());
    if (M.paced) paced_start();
    if (M.real) M.device_thread = std::thread(device_thread_main);
}

void machine_stop() {
    if (!M.running.load()) return;
    if (M.cpu.joinable() && M.cpu.get_id() != std::this_thread::get_id()) M.cpu.join();
    if (M.real) stop_device_thread();
    for (int i = M.made_count - 1; i >= 0; --i) {
        if (M.made[i].destroy) M.made[i].destroy(M.made[i].device);
    }
    M.made_count = 0;
    M.devices.clear();
    M.running.store(false);
}

bool machine_running() { return M.running.load(); }
const MachineConfig& machine_config() { return M.config; }

void machine_ensure_started() {
    if (!M.running.load(std::memory_order_relaxed)) machine_start(MachineConfig{});
}

namespace {

void run_program(int (*entry)(int, char**), int argc, char** argv) {
    int code;
    try {
        code = entry(argc, argv);
    } catch (const MachineExit& e) {
        code = e.code;
    }
    release_interrupt_flag();
    M.result = code;
    M.finished.store(true, std::memory_order_release);
}

}  // namespace

void machine_launch(int (*entry)(int, char**), int argc, char** argv) {
    machine_ensure_started();
    if (M.cpu.joinable()) M.cpu.join();
    M.finished.store(false);
    // Without threads the calling thread stays the CPU and runs the program
    // to its end here.
    if (kSingleThreadHost) {
        run_program(entry, argc, argv);
        return;
    }
    M.cpu = std::thread([entry, argc, argv] {
        M.cpu_thread.store(std::this_thread::get_id());
        run_program(entry, argc, argv);
    });
}

bool machine_finished() { return M.finished.load(std::memory_order_acquire); }

int machine_join() {
    if (M.cpu.joinable()) M.cpu.join();
    return M.result;
}

void machine_key_event(uint8_t scan_code) {
    {
        std::lock_guard<std::mutex> lock(M.host);
        M.host_keys.push_back(scan_code);
        M.host_pending.store(true, std::memory_order_release);
    }
    if (M.running.load() && M.real) {
        std::lock_guard<std::mutex> lock(M.bus);
        M.device_cv.notify_one();
    }
}

void machine_press_escape() {
    machine_key_event(0x01);
    machine_key_event(0x81);
}

MachineTime machine_now() {
    if (!M.real) return M.now;
    std::lock_guard<std::mutex> lock(M.bus);
    return real_time_locked();
}

void machine_run_for(MachineTime duration) {
    machine_ensure_started();
    if (M.real) {
        real_run_for(duration);
    } else {
        virtual_run_for(duration);
    }
}

bool machine_take_picture(ScanPicture* out, uint64_t* serial) {
    std::lock_guard<std::mutex> lock(M.front);
    if (!M.has_picture || M.front_serial == *serial) return false;
    *out = *M.front_picture;
    *serial = M.front_serial;
    return true;
}

bool machine_snapshot(uint8_t* rgb888_320x200, uint64_t* serial) {
    auto picture = std::make_unique<ScanPicture>();
    uint64_t taken = 0;
    if (!machine_take_picture(picture.get(), &taken)) return false;
    vga_scan_out(picture->state, picture->video, rgb888_320x200);
    if (serial) *serial = taken;
    return true;
}

uint8_t machine_video_mode() { return M.video_mode.load(); }
void machine_note_video_mode(uint8_t mode) { M.video_mode.store(mode); }

MachineStats machine_stats() {
    MachineStats s;
    s.retraces = M.retraces.load();
    s.halts = M.halts.load();
    s.idle_calls = M.idle_calls.load();
    s.interrupts = M.interrupts.load();
    if (M.real && M.running.load()) {
        std::lock_guard<std::mutex> lock(M.bus);
        s.host_pauses = M.timeline.pauses();
        s.host_paused_ns = M.timeline.held_ns();
    }
    if (M.paced) {
        s.host_pauses = paced_pauses();
        s.host_paused_ns = paced_paused_ns();
    }
    return s;
}

BusSession::BusSession() {
    machine_ensure_started();
    if (M.real) {
        lock_ = std::unique_lock<std::mutex>(M.bus);
        now_ = real_time_locked();
    } else {
        now_ = M.now;
    }
    bring_devices_to(now_);
}

// ---- devices ---------------------------------------------------------------------

void bus_attach(Device* device) {
    std::lock_guard<std::mutex> lock(M.bus);
    for (Device* d : M.devices) {
        if (d == device) return;
    }
    M.devices.push_back(device);
}

void bus_detach(Device* device) {
    std::lock_guard<std::mutex> lock(M.bus);
    for (size_t i = 0; i < M.devices.size(); ++i) {
        if (M.devices[i] == device) {
            M.devices.erase(M.devices.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

bool bus_memory_accessible() { return !M.real || on_cpu_thread() || M.cpu_parked; }

// ---- what the program sees -----------------------------------------------------

void write_port(uint16_t port, uint8_t value) {
    machine_ensure_started();
    if (M.real) {
        real_access([port, value](MachineTime t) {
            bus_write(port, value, t);
            return 0;
        });
        return;
    }
    virtual_step();
    bus_write(port, value, M.now);
    deliver_virtual();
}

uint8_t read_port(uint16_t port) {
    machine_ensure_started();
    if (M.real) {
        const uint8_t v = real_access([port](MachineTime t) { return bus_read(port, t); });
        if (port == kInputStatus && !(v & kRetraceBit) && tl_device_thread && M.watching) idle_until_retrace_nears();
        return v;
    }
    virtual_step();
    const uint8_t v = bus_read(port, M.now);
    deliver_virtual();
    return v;
}

void disable_interrupts() {
    machine_ensure_started();
    if (!M.real) {
        if (M.handler_depth == 0) M.cpu_if = false;
        return;
    }
    if (tl_handler_depth > 0) return;
    std::unique_lock<std::mutex> lock(M.irq);
    if (M.if_clear) return;
    // An interrupt already waiting for the flag is taken first, as it would
    // be before the next instruction.
    M.irq_cv.wait(lock, [] { return (!M.handler_running && !M.irq_waiting) || M.stopping; });
    M.if_clear = true;
}

void enable_interrupts() {
    machine_ensure_started();
    if (!M.real) {
        if (M.handler_depth > 0) return;
        M.cpu_if = true;
        deliver_virtual();
        return;
    }
    if (tl_handler_depth > 0) return;
    std::lock_guard<std::mutex> lock(M.irq);
    if (!M.if_clear) return;
    M.if_clear = false;
    M.irq_cv.notify_all();
}

bool interrupts_enabled() {
    machine_ensure_started();
    if (!M.real) return M.cpu_if && M.handler_depth == 0;
    if (tl_handler_depth > 0) return false;
    std::lock_guard<std::mutex> lock(M.irq);
    return !M.if_clear;
}

InterruptVector get_interrupt_vector(uint8_t vector) {
    machine_ensure_started();
    if (!M.real) return M.vectors[vector];
    std::lock_guard<std::mutex> lock(M.bus);
    return M.vectors[vector];
}

void set_interrupt_vector(uint8_t vector, InterruptVector handler) {
    machine_ensure_started();
    if (!M.real) {
        M.vectors[vector] = handler;
        return;
    }
    std::lock_guard<std::mutex> lock(M.bus);
    M.vectors[vector] = handler;
}

void chain_interrupt(InterruptVector previous) {
    if (previous.handler) previous.handler();
}

void halt_until_interrupt() {
    machine_ensure_started();
    M.halts.fetch_add(1, std::memory_order_relaxed);
    if (M.real) {
        real_halt();
    } else {
        virtual_wait(true);
    }
}

void release_time_slice() {
    machine_ensure_started();
    M.idle_calls.fetch_add(1, std::memory_order_relaxed);
    if (M.real) {
        real_idle();
    } else {
        virtual_wait(false);
    }
}

int privilege_level() {
    machine_ensure_started();
    return M.config.privilege_level;
}

uint32_t poll_shared_word(const std::atomic<uint32_t>& word) {
    machine_ensure_started();
    if (!M.real) {
        virtual_step();
        return word.load();
    }
    if (M.config.scan_out && on_cpu_thread() &&
        host_monotonic_ns() >= M.snapshot_due_ns.load(std::memory_order_relaxed)) {
        real_access([](MachineTime) { return 0; });
    }
    return word.load();
}

uint64_t host_monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void dos_exit(int code) { throw MachineExit{code}; }
