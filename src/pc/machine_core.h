// What the parts of the machine core share: the machine's state, its bus
// and its clock. The host API (machine.cpp) owns the one Machine; the clocks
// get a reference to it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/bus.h"
#include "pc/machine.h"
#include "pc/machine_clock.h"
#include "pc/pc.h"
#include "pc/scan_out.h"

struct Machine {
    std::atomic<bool> running{false};
    MachineConfig config;
    std::unique_ptr<Bus> bus;  // the devices, while running
    std::vector<std::string> power_off_audit;  // of the last power-off
    // While running: the clock of a fast run, then the one the configuration
    // names (only that one without a fast run). Both live until power-off, so
    // that another thread may still reach the first while it is replaced.
    std::unique_ptr<MachineClock> fast_clock;
    std::unique_ptr<MachineClock> chosen_clock;
    std::atomic<MachineClock*> active_clock{nullptr};
    std::atomic<bool> fast_run{false};
    // The viewer's pause, and the host time spent in it (host_lock).
    bool paused = false;
    uint64_t paused_since_ns = 0;
    uint64_t viewer_pauses = 0;
    uint64_t viewer_paused_ns = 0;
    MachineClock& clock() const { return *active_clock.load(std::memory_order_acquire); }

    std::mutex bus_lock;       // where the clock shares the devices: them, the vectors and `now`
    MachineTime now = 0;       // virtual: the CPU's time; real: the latest reading
    InterruptVector vectors[256];
    std::atomic<std::thread::id> cpu_thread;

    // Host events waiting to enter the keyboard controller.
    std::mutex host_lock;
    std::vector<uint8_t> host_keys;
    std::atomic<bool> host_pending{false};
    static constexpr MachineTime kQuitRepeat = kPicosPerSecond / 100;  // 10 ms
    MachineTime next_quit_press = kNever;  // from config.quit_at on, Esc goes in every kQuitRepeat

    ScanOut scan;
    std::atomic<uint8_t> video_mode{3};

    // The CPU thread of machine_launch.
    std::thread cpu;
    std::atomic<bool> finished{false};
    int result = 0;

    std::atomic<uint64_t> retraces{0};
    std::atomic<uint64_t> halts{0};
    std::atomic<uint64_t> idle_calls{0};
    std::atomic<uint64_t> interrupts{0};

    // Bus lock held: host keys into the controller, every device up to `t`.
    void bring_devices_to(MachineTime t);
    // Bus lock held, CPU thread: the picture, when one is due.
    void take_picture_if_due(bool waiting);
    // Bus lock released, CPU thread: publishes a picture taken.
    void publish_picture();
    // Bus lock held: the CPU's acknowledge; the handler of the vector given
    // (null for none), or false when nothing is pending.
    bool acknowledge(InterruptHandler* handler);
};
