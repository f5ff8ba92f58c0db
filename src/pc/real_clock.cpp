// The real clock: machine time is the host's monotonic clock since start,
// less the pauses of the host that held the device thread up at a timer's
// edge (see host_timeline.h). A device thread sleeps until the next device
// event, raises the request and runs the handler itself. The interrupt flag
// is a monitor: while the CPU thread has interrupts disabled no handler
// starts, a handler excludes the CPU's disable_interrupts, and halts wait on
// the same monitor until a handler ran. Device state is behind the bus lock.
// With the `nested` variant a handler that enables interrupts runs, on the
// device thread, the handlers of the requests the controllers let in above
// it, at its next port access.
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "pc/host_timeline.h"
#include "pc/machine_core.h"

namespace {

constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;
// A halt that no interrupt ends gives up after this long, and so does an idle
// call with interrupts enabled; with them disabled no handler can end it.
constexpr auto kHaltGuard = std::chrono::milliseconds(100);
constexpr auto kIdleWait = std::chrono::milliseconds(1);
// The host's pauses: from a timer edge to the end of the handlers it leads
// to, the device thread's readings of the time are due within these
// allowances of one another; beyond, the host held it up. Between the
// readings of a handler: microseconds apart, well within the 64 us retrace
// pulse.
constexpr uint64_t kReadingAllowanceNs = 40'000;
// From the edge to the first reading: the latency of an interrupt, which
// the frame clock's 512 counts (430 us) of lead before the retrace absorb.
constexpr uint64_t kEdgeAllowanceNs = 250'000;
// A handler polling for the retrace idles while the retrace is at least
// kRetraceIdleLeast and at most kRetraceIdleMost off, until kRetraceIdleLead
// before it begins; waking later than kReadingAllowanceNs before it is the
// host's doing. A retrace farther off is none the handler waits for (it
// polls for about a millisecond after a timely interrupt): the read returns
// at once, as on a PC, so the handler reads the timer while it is current.
constexpr MachineTime kRetraceIdleLeast = 200'000'000;
constexpr MachineTime kRetraceIdleMost = 1'000'000'000;
constexpr MachineTime kRetraceIdleLead = 100'000'000;

thread_local bool tl_device_thread = false;
thread_local int tl_handler_depth = 0;  // handlers on this thread
thread_local bool tl_handler_if = false;  // `nested`: a handler on this thread enabled interrupts

class RealClock final : public MachineClock {
public:
    explicit RealClock(Machine& machine) : machine_(machine) {}
    ~RealClock() override { stop(); }

    void start() override;
    void stop() override;
    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;
    uint32_t poll_shared_word(const std::atomic<uint32_t>& word) override;
    void disable_interrupts() override;
    void enable_interrupts() override;
    bool interrupts_enabled() override;
    void halt() override;
    void idle() override;
    void run_for(MachineTime duration) override;
    MachineTime now(bool locked) override;
    bool shares_devices() const override { return true; }
    bool memory_accessible() const override { return on_cpu_thread() || cpu_parked_; }
    bool on_cpu_thread() const override {
        return !tl_device_thread && std::this_thread::get_id() == machine_.cpu_thread.load();
    }
    void release_interrupt_flag() override;
    void host_event_posted() override;
    void set_paused(bool paused) override;
    HostPauses host_pauses() const override { return {timeline_.pauses(), timeline_.held_ns()}; }

private:
    template <typename Op>
    auto access(Op op);
    MachineTime time_locked();
    void forgive_host_pause(uint64_t host_ns);
    void watch_reading(uint64_t host_ns, MachineTime time, uint64_t allowance_ns);
    void expect_timer_edge(MachineTime edge);
    void note_timer_edge(MachineTime t);
    void publish_picture_due();
    std::chrono::steady_clock::time_point host_time_point(MachineTime t) const;
    void wake_device_if_needed(MachineTime t);
    void deliver();
    bool nests() const { return machine_.config.hardware.nested; }
    // Device thread, in a handler that enabled interrupts: runs the handlers
    // of the requests the controllers let in above it.
    void deliver_nested();
    void device_sleep(std::unique_lock<std::mutex>& lock, MachineTime wake);
    void watch_from_edge();
    void device_thread_main();
    void idle_until_retrace_nears();
    void park_cpu(MachineTime t);
    void unpark_cpu();
    void wait_entry();

    Machine& machine_;
    HostTimeline timeline_;  // written by the device thread, bus lock held

    // The interrupt-flag monitor.
    std::mutex irq_;
    std::condition_variable irq_cv_;
    bool if_clear_ = false;         // the CPU thread has interrupts disabled
    bool handler_running_ = false;  // the device thread runs a handler
    bool irq_waiting_ = false;      // the device thread waits for the flag
    uint64_t handlers_run_ = 0;
    bool stopping_ = false;         // written holding both locks

    // The device thread and what it waits for.
    std::thread device_thread_;
    std::condition_variable device_cv_;
    MachineTime device_wake_at_ = 0;  // 0 while it is awake
    // Device thread only: its latest reading of the time while it serves a
    // timer edge, whose gaps the timeline forgives (watching).
    bool watching_ = false;
    uint64_t watched_host_ns_ = 0;  // the host instant of that reading
    MachineTime watched_time_ = 0;  // what it read
    uint64_t allowance_ns_ = 0;     // the next reading is due within this
    // Other threads' readings of the time stop here until the device thread
    // has caught up: the timer edge it sleeps towards, or its latest reading
    // while it serves one, plus the allowance. So a pause of the host that
    // keeps the device thread from the edge is never seen by the CPU either,
    // and can be forgiven whole. Lifted while the device thread waits for the
    // CPU to enable interrupts.
    MachineTime barrier_ = kNever;
    std::atomic<bool> device_waits_for_flag_{false};
    // The timer edge the device thread serves next; kNever while it serves
    // one. The CPU's accesses move it earlier when they arm the timer sooner.
    MachineTime timer_edge_ = kNever;
    bool cpu_parked_ = false;                  // the CPU waits in a halt or idle call
    std::atomic<uint64_t> picture_due_ns_{0};  // host ns
};

// ---- time ---------------------------------------------------------------------

// Device thread, bus lock held: a pause of the host since the last watched
// reading is taken out of machine time, as far as nobody read the time
// meanwhile.
void RealClock::forgive_host_pause(uint64_t host_ns) {
    if (!watching_ || host_ns <= watched_host_ns_ + allowance_ns_) return;
    const MachineTime resume = std::max(machine_.now, watched_time_ + allowance_ns_ * 1000);
    timeline_.hold(host_ns, resume / 1000);
}

// Device thread: the next reading is due by `host_ns` + `allowance_ns`, when
// machine time reads `time` + `allowance_ns`; other threads wait there.
void RealClock::watch_reading(uint64_t host_ns, MachineTime time, uint64_t allowance_ns) {
    watched_host_ns_ = host_ns;
    watched_time_ = time;
    allowance_ns_ = allowance_ns;
    barrier_ = time + allowance_ns * 1000;
}

MachineTime edge_barrier(MachineTime edge) { return edge == kNever ? kNever : edge + kEdgeAllowanceNs * 1000; }

// Bus lock held: the timer edge to serve next and the barrier before it.
void RealClock::expect_timer_edge(MachineTime edge) {
    timer_edge_ = edge;
    if (!watching_) barrier_ = edge_barrier(edge);
}

// Bus lock held, CPU side: an access that armed the timer for an earlier
// edge than the device thread expects brings the edge and the barrier
// forward.
void RealClock::note_timer_edge(MachineTime t) {
    const MachineTime edge = machine_.bus->pit.next_event(t);
    if (edge < timer_edge_) expect_timer_edge(edge);
}

// Bus lock held: the present, never before an earlier reading.
MachineTime RealClock::time_locked() {
    const uint64_t host_ns = host_monotonic_ns();
    if (tl_device_thread) forgive_host_pause(host_ns);
    MachineTime t = timeline_.machine_ns(host_ns) * 1000;
    if (!tl_device_thread && t > barrier_ && !device_waits_for_flag_.load(std::memory_order_relaxed)) {
        t = barrier_;
    }
    if (t > machine_.now) machine_.now = t;
    if (tl_device_thread && watching_) watch_reading(host_ns, machine_.now, kReadingAllowanceNs);
    return machine_.now;
}

MachineTime RealClock::now(bool locked) {
    if (locked) return time_locked();
    std::lock_guard<std::mutex> lock(machine_.bus_lock);
    return time_locked();
}

std::chrono::steady_clock::time_point RealClock::host_time_point(MachineTime t) const {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(timeline_.host_ns(t / 1000)));
}

// Bus lock held: when a poll on the CPU thread next has a picture to take.
void RealClock::publish_picture_due() {
    if (!machine_.config.scan_out) return;
    const MachineTime due = machine_.scan.next_due(machine_.bus->vga);
    picture_due_ns_.store(due == kNever ? UINT64_MAX : timeline_.host_ns(due / 1000), std::memory_order_relaxed);
}

// ---- the CPU's accesses ---------------------------------------------------------

// Bus lock held, CPU side: wakes the device thread if it sleeps past what
// the access just made due.
void RealClock::wake_device_if_needed(MachineTime t) {
    if (device_wake_at_ == 0) return;
    if (machine_.bus->pic.pending_vector() >= 0 || machine_.bus->next_event(t) < device_wake_at_) {
        device_cv_.notify_one();
    }
}

template <typename Op>
auto RealClock::access(Op op) {
    std::unique_lock<std::mutex> lock(machine_.bus_lock);
    const MachineTime t = time_locked();
    machine_.bring_devices_to(t);
    machine_.take_picture_if_due(false);
    auto v = op(t);
    if (!tl_device_thread) {
        note_timer_edge(t);
        wake_device_if_needed(t);
    }
    publish_picture_due();
    lock.unlock();
    machine_.publish_picture();
    if (tl_handler_if) deliver_nested();
    return v;
}

uint8_t RealClock::read_port(uint16_t port) {
    const uint8_t v = access([this, port](MachineTime t) { return machine_.bus->read(port, t); });
    if (port == kInputStatus && !(v & kRetraceBit) && tl_device_thread && watching_) idle_until_retrace_nears();
    return v;
}

void RealClock::write_port(uint16_t port, uint8_t value) {
    access([this, port, value](MachineTime t) {
        machine_.bus->write(port, value, t);
        return 0;
    });
}

uint32_t RealClock::poll_shared_word(const std::atomic<uint32_t>& word) {
    if (machine_.config.scan_out && on_cpu_thread() &&
        host_monotonic_ns() >= picture_due_ns_.load(std::memory_order_relaxed)) {
        access([](MachineTime) { return 0; });
    }
    return word.load();
}

// ---- the interrupt flag -----------------------------------------------------------

void RealClock::disable_interrupts() {
    if (tl_handler_depth > 0) {
        tl_handler_if = false;
        return;
    }
    std::unique_lock<std::mutex> lock(irq_);
    if (if_clear_) return;
    // An interrupt already waiting for the flag is taken first, as it would
    // be before the next instruction.
    irq_cv_.wait(lock, [this] { return (!handler_running_ && !irq_waiting_) || stopping_; });
    if_clear_ = true;
}

void RealClock::enable_interrupts() {
    if (tl_handler_depth > 0) {
        if (!nests()) return;
        tl_handler_if = true;
        deliver_nested();
        return;
    }
    std::lock_guard<std::mutex> lock(irq_);
    if (!if_clear_) return;
    if_clear_ = false;
    irq_cv_.notify_all();
}

bool RealClock::interrupts_enabled() {
    if (tl_handler_depth > 0) return tl_handler_if;
    std::lock_guard<std::mutex> lock(irq_);
    return !if_clear_;
}

// A program that ended with interrupts disabled leaves the devices running.
void RealClock::release_interrupt_flag() {
    std::lock_guard<std::mutex> lock(irq_);
    if_clear_ = false;
    irq_cv_.notify_all();
}

// ---- the device thread ------------------------------------------------------------

// Device thread: takes the interrupt flag, acknowledges and runs a handler.
void RealClock::deliver() {
    {
        std::unique_lock<std::mutex> lock(irq_);
        irq_waiting_ = true;
        if (if_clear_) device_waits_for_flag_.store(true);
        irq_cv_.wait(lock, [this] { return !if_clear_ || stopping_; });
        device_waits_for_flag_.store(false);
        irq_waiting_ = false;
        if (stopping_) {
            irq_cv_.notify_all();
            return;
        }
        handler_running_ = true;
    }
    bool acknowledged;
    InterruptHandler handler = nullptr;
    {
        std::lock_guard<std::mutex> lock(machine_.bus_lock);
        machine_.bring_devices_to(time_locked());
        acknowledged = machine_.acknowledge(&handler);
    }
    if (acknowledged) {
        ++tl_handler_depth;
        if (handler) handler();
        --tl_handler_depth;
        tl_handler_if = false;
    }
    std::lock_guard<std::mutex> lock(irq_);
    handler_running_ = false;
    if (acknowledged) ++handlers_run_;
    irq_cv_.notify_all();
}

void RealClock::deliver_nested() {
    for (;;) {
        InterruptHandler handler = nullptr;
        {
            std::lock_guard<std::mutex> lock(machine_.bus_lock);
            machine_.bring_devices_to(time_locked());
            if (!machine_.acknowledge(&handler)) return;
        }
        ++tl_handler_depth;
        tl_handler_if = false;
        if (handler) handler();
        --tl_handler_depth;
        tl_handler_if = true;  // the return restores the flag of the handler it interrupted
        std::lock_guard<std::mutex> lock(irq_);
        ++handlers_run_;
        irq_cv_.notify_all();
    }
}

// Wakes from sleep without the kernel's default slack and, where the host
// allows it, ahead of ordinary threads.
void make_device_thread_prompt() {
#if !defined(__EMSCRIPTEN__)  // a build without threads never starts the device thread
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param param = {};
    param.sched_priority = 5;
    (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);  // refused without the privilege
#endif
}

// Bus lock held: sleeps until `wake` unless woken first.
void RealClock::device_sleep(std::unique_lock<std::mutex>& lock, MachineTime wake) {
    device_wake_at_ = wake;
    if (wake == kNever) {
        device_cv_.wait(lock);
    } else {
        device_cv_.wait_until(lock, host_time_point(wake));
    }
    device_wake_at_ = 0;
}

// Bus lock held: once the host has passed the timer edge to serve, the
// device thread's readings are watched for the host's pauses from the edge
// on, until it sleeps again.
void RealClock::watch_from_edge() {
    if (timer_edge_ == kNever || watching_) return;
    const uint64_t at = timeline_.host_ns(timer_edge_ / 1000);
    if (host_monotonic_ns() < at) return;
    watching_ = true;
    watch_reading(at, timer_edge_, kEdgeAllowanceNs);
    timer_edge_ = kNever;
}

// The timer's interrupt is due within about half a millisecond of its edge
// (the retrace it announces begins 512 counts later), other devices' events
// whenever convenient; the thread sleeps to the next of them. Where the host
// wakes it too late, or stops it in the handler, the timeline forgives it.
void RealClock::device_thread_main() {
    tl_device_thread = true;
    make_device_thread_prompt();
    std::unique_lock<std::mutex> lock(machine_.bus_lock);
    while (!stopping_) {
        watch_from_edge();
        const MachineTime t = time_locked();
        machine_.bring_devices_to(t);
        publish_picture_due();
        if (machine_.bus->pic.pending_vector() >= 0) {
            lock.unlock();
            deliver();
            lock.lock();
            continue;
        }
        watching_ = false;
        expect_timer_edge(machine_.bus->pit.next_event(t));
        device_sleep(lock, std::min(timer_edge_, machine_.bus->next_event_besides_timer(t)));
    }
}

// Device thread, watching, after a read of the input status that found no
// retrace: a handler that polls for a retrace about to begin has nothing to
// see until shortly before it does, so the thread sleeps till then instead
// of polling. The sleep counts as a reading at its planned end, so that only
// oversleeping it into the retrace is forgiven.
void RealClock::idle_until_retrace_nears() {
    std::unique_lock<std::mutex> lock(machine_.bus_lock);
    const MachineTime next = machine_.bus->vga.next_retrace_start();
    if (next == kNever || next < machine_.now + kRetraceIdleLeast || next > machine_.now + kRetraceIdleMost) return;
    const MachineTime wake = next - kRetraceIdleLead;
    constexpr uint64_t kAllowanceNs = kRetraceIdleLead / 1000 - kReadingAllowanceNs;
    barrier_ = wake + kAllowanceNs * 1000;
    device_sleep(lock, wake);
    const uint64_t wake_host_ns = timeline_.host_ns(wake / 1000);
    if (host_monotonic_ns() >= wake_host_ns) {
        watch_reading(wake_host_ns, wake, kAllowanceNs);
    } else {  // woken early: as it was
        watch_reading(watched_host_ns_, watched_time_, allowance_ns_);
    }
}

// ---- waits ------------------------------------------------------------------------

// CPU thread, bus lock held: from now on the devices may use memory, so the
// device thread is woken if it sleeps past their next event.
void RealClock::park_cpu(MachineTime t) {
    cpu_parked_ = true;
    wake_device_if_needed(t);
}

void RealClock::unpark_cpu() {
    std::lock_guard<std::mutex> lock(machine_.bus_lock);
    cpu_parked_ = false;
}

// CPU thread at the entry of a halt or idle call: the picture, then parking.
void RealClock::wait_entry() {
    {
        std::lock_guard<std::mutex> lock(machine_.bus_lock);
        const MachineTime t = time_locked();
        machine_.bring_devices_to(t);
        machine_.take_picture_if_due(true);
        publish_picture_due();
        park_cpu(t);
    }
    machine_.publish_picture();
}

void RealClock::halt() {
    if (tl_handler_depth > 0) return;
    wait_entry();
    {
        std::unique_lock<std::mutex> lock(irq_);
        const uint64_t seen = handlers_run_;
        if_clear_ = false;
        irq_cv_.notify_all();
        irq_cv_.wait_for(lock, kHaltGuard, [this, seen] { return handlers_run_ != seen || stopping_; });
    }
    unpark_cpu();
}

// The time slice is given up until a handler has run, which is what a
// program idles for (the frame clock waits for its tick), rather than for a
// fixed slice that would wake it a thousand times a second. With interrupts
// disabled no handler can run, and the call returns after a short wait.
void RealClock::idle() {
    if (tl_handler_depth > 0) return;
    wait_entry();
    {
        std::unique_lock<std::mutex> lock(irq_);
        const uint64_t seen = handlers_run_;
        const auto limit = if_clear_ ? kIdleWait : kHaltGuard;
        irq_cv_.wait_for(lock, limit, [this, seen] { return handlers_run_ != seen || stopping_; });
    }
    unpark_cpu();
}

void RealClock::run_for(MachineTime duration) {
    std::chrono::steady_clock::time_point end;
    {
        std::lock_guard<std::mutex> lock(machine_.bus_lock);
        const MachineTime t = time_locked();
        end = host_time_point(t + duration);
        machine_.bring_devices_to(t);
        park_cpu(t);
    }
    {
        std::unique_lock<std::mutex> lock(irq_);
        irq_cv_.wait_until(lock, end, [this] { return stopping_; });
    }
    unpark_cpu();
}

// ---- start and stop ------------------------------------------------------------

// Machine time goes on from where it stands: 0 at power-on, later after a
// fast run.
void RealClock::start() {
    timeline_.reset(host_monotonic_ns(), machine_.now / 1000);
    device_thread_ = std::thread([this] { device_thread_main(); });
}

void RealClock::stop() {
    {
        std::lock_guard<std::mutex> bus(machine_.bus_lock);
        std::lock_guard<std::mutex> irq(irq_);
        stopping_ = true;
    }
    device_cv_.notify_all();
    irq_cv_.notify_all();
    if (device_thread_.joinable()) device_thread_.join();
}

// The device thread sleeps towards a time the pause put an hour away; it
// is woken to look again either way.
void RealClock::set_paused(bool paused) {
    std::lock_guard<std::mutex> lock(machine_.bus_lock);
    const uint64_t host_ns = host_monotonic_ns();
    if (paused) {
        timeline_.pause(host_ns);
    } else {
        timeline_.resume(host_ns);
    }
    device_cv_.notify_one();
}

void RealClock::host_event_posted() {
    std::lock_guard<std::mutex> lock(machine_.bus_lock);
    device_cv_.notify_one();
}

}  // namespace

std::unique_ptr<MachineClock> make_real_clock(Machine& machine) { return std::make_unique<RealClock>(machine); }
