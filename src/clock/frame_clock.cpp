// The frame clock: PIT channel 2 measures the retrace period, channel 0 fires
// as a one-shot 512 counts before each expected retrace, and the timer
// interrupt waits for the retrace to begin before counting the tick.
#include "clock/frame_clock.h"

#include "clock/show_end.h"
#include "pc/pc.h"

std::atomic<uint32_t> tick_count{0};

namespace {

constexpr uint16_t kPit0 = 0x40;
constexpr uint16_t kPit2 = 0x42;
constexpr uint16_t kPitMode = 0x43;
constexpr uint16_t kPortB = 0x61;
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kKeyboardData = 0x60;
constexpr uint8_t kRetraceBit = 0x08;
constexpr uint8_t kTimerVector = 8;
constexpr uint8_t kKeyboardVector = 9;
constexpr uint32_t kEarlyCounts = 512;        // the interrupt fires this early
constexpr uint32_t kOnTimeLimit = 672;        // served later than this: missed
constexpr uint32_t kPollLimit = 1536;         // stop polling for the retrace here
constexpr uint32_t kWaitLimit = 40000;        // retrace wait timeout in counts
constexpr uint32_t kFallbackDivisor = 17045;  // about 70.0018 Hz
constexpr uint32_t kMinPeriod = 12969;
constexpr uint32_t kMaxPeriod = 19886;

struct FrameClock {
    std::atomic<uint32_t> locked{0};
    uint32_t period = 0;
    std::atomic<uint32_t> missed{0};
    // PIT counts not yet passed on to the saved timer handler, which is due one call for each
    // 65536 of them.
    uint32_t bios_tick_accumulator = 0;
    std::atomic<FrameHook> hook{nullptr};
    InterruptVector saved_timer;
    InterruptVector saved_keyboard;
    uint8_t saved_port_b = 0;
    uint32_t frozen = 0;
    uint32_t frozen_value = 0;
    uint32_t thawed_offset = 0;  // what the scene clock reads beyond tick_count
    uint32_t idle_enabled = 1;
    int32_t idle_method = -1;
};

FrameClock clock_state;

// Command 0x00 latches channel 0, so the two byte reads belong to one instant although the counter
// runs on.
uint16_t read_pit0_count() {
    write_port(kPitMode, 0x00);
    uint8_t lo = read_port(kPit0);
    uint8_t hi = read_port(kPit0);
    return static_cast<uint16_t>(lo | (hi << 8));
}

// Counts since the one-shot ran out. The counter goes on below zero and wraps, so a reading of
// 65000 means 536 counts ago; after 65535 counts the answer starts again from 0.
uint32_t pit0_elapsed() { return (65536u - read_pit0_count()) & 0xFFFFu; }

// Mode 0 interrupts once and does not reload, so each locked tick must arm the next one or the
// ticks stop.
void arm_one_shot(uint32_t count) {
    write_port(kPitMode, 0x30);
    write_port(kPit0, static_cast<uint8_t>(count & 0xFF));
    write_port(kPit0, static_cast<uint8_t>((count >> 8) & 0xFF));
}

uint16_t read_pit2_count() {
    write_port(kPitMode, 0x80);
    uint8_t lo = read_port(kPit2);
    uint8_t hi = read_port(kPit2);
    return static_cast<uint16_t>(lo | (hi << 8));
}

// Opens channel 2's gate (bit 0) with the speaker's data bit (bit 1) off, so that the channel
// counts silently. A count of 0 means the full 65536 that the 16-bit differences rely on.
void speaker_gate_on() {
    clock_state.saved_port_b = read_port(kPortB);
    write_port(kPortB, static_cast<uint8_t>((clock_state.saved_port_b & 0xFC) | 1));
    write_port(kPitMode, 0xB4);
    write_port(kPit2, 0);
    write_port(kPit2, 0);
}

void speaker_gate_restore() { write_port(kPortB, clock_state.saved_port_b); }

bool in_retrace() { return (read_port(kInputStatus) & kRetraceBit) != 0; }

// Lets a retrace already under way end first, so that the time stored is that of a beginning. The
// counter runs down, so elapsed time is earlier minus later, modulo 65536: from 100 to 65000 is
// 636 counts.
bool wait_retrace_start(uint16_t* out) {
    uint16_t a = read_pit2_count();
    while (in_retrace()) {
        if (((a - read_pit2_count()) & 0xFFFFu) > kWaitLimit) return false;
    }
    uint16_t b = read_pit2_count();
    while (!in_retrace()) {
        if (((b - read_pit2_count()) & 0xFFFFu) > kWaitLimit) return false;
    }
    *out = read_pit2_count();
    return true;
}

uint32_t measure_retrace_period() {
    uint16_t t0 = 0;
    if (!wait_retrace_start(&t0)) return 0;
    uint32_t intervals[9];
    for (uint32_t& interval : intervals) {
        uint16_t t1 = 0;
        if (!wait_retrace_start(&t1)) return 0;
        interval = (t0 - t1) & 0xFFFFu;
        t0 = t1;
    }
    for (int i = 1; i < 9; ++i) {  // insertion sort, ascending
        uint32_t v = intervals[i];
        int j = i - 1;
        while (j >= 0 && intervals[j] > v) {
            intervals[j + 1] = intervals[j];
            --j;
        }
        intervals[j + 1] = v;
    }
    uint32_t median = intervals[4];
    if (median < kMinPeriod || median > kMaxPeriod) return 0;
    uint32_t agreeing = 0;
    for (uint32_t s : intervals) {
        if (s + 32 >= median && median + 32 >= s) ++agreeing;
    }
    // At least six of the nine intervals must lie within 32 counts of the median; otherwise 0 is
    // returned and the clock runs at the fixed fallback rate.
    if (agreeing * 3 < 18) return 0;
    return median;
}

// An interrupt on time found no retrace where one was due: the phase was
// lost (the interrupt came more than the 16-bit count can tell late, and the
// arithmetic re-armed it at a wrong place). Waits at most a period for the
// retrace to begin and re-arms from it; false when none came.
bool find_retrace_again() {
    const uint32_t period = clock_state.period;
    while (in_retrace()) {
        if (pit0_elapsed() > kPollLimit + period) return false;
    }
    while (!in_retrace()) {
        // Both limits are measured from the same firing. Even at the longest period, 1536 + 2 *
        // 19886 = 41308 stays below 65536, where the elapsed count would wrap.
        if (pit0_elapsed() > kPollLimit + 2 * period) return false;
    }
    arm_one_shot(period - kEarlyCounts);
    return true;
}

// Counts the tick that is due and re-arms for the next retrace; when the
// interrupt came late, works out by calculation how many retraces passed.
uint32_t resync_to_retrace() {
    const uint32_t period = clock_state.period;
    uint32_t e = pit0_elapsed();
    if (e <= kOnTimeLimit) {
        while (!in_retrace()) {
            e = pit0_elapsed();
            if (e > kPollLimit) break;
        }
        if (in_retrace()) {
            arm_one_shot(period - kEarlyCounts);
            return 1;
        }
        if (find_retrace_again()) {
            clock_state.missed.fetch_add(1);
            return 1;
        }
    }
    clock_state.missed.fetch_add(1);
    // With a period of 17000 and e = 20000, x is 19488 counts past the first retrace, so n = 2
    // have passed, and d = 17000 - 512 - 2488 = 14000 fires 512 counts before the third.
    uint32_t x = e > kEarlyCounts ? e - kEarlyCounts : 0;
    uint32_t n = x / period + 1;
    int32_t d = static_cast<int32_t>(period) - static_cast<int32_t>(kEarlyCounts) -
                static_cast<int32_t>(x % period);
    // Too little time is left before that firing, so its retrace is counted now and the following
    // one is aimed at: e = 16000 gives d = 1000, which becomes 18000 with n = 2.
    if (d < 1024) {
        d += static_cast<int32_t>(period);
        n += 1;
    }
    arm_one_shot(static_cast<uint32_t>(d));
    return n;
}

void timer_interrupt() {
    uint32_t add;
    if (clock_state.locked.load()) {
        uint32_t n = resync_to_retrace();
        tick_count.fetch_add(n);
        // Runs inside the interrupt, once even when several ticks were added, and not at all while
        // the clock is unlocked.
        if (FrameHook hook = clock_state.hook.load()) hook();
        add = clock_state.period * n;
    } else {
        tick_count.fetch_add(1);
        add = kFallbackDivisor;
    }
    clock_state.bios_tick_accumulator += add;
    // At 17045 counts a tick the fourth tick reaches 68180, so the saved handler is chained and
    // 2644 carry over. On the other passes the interrupt controller is acknowledged here, without
    // which no further timer interrupt would arrive.
    if (clock_state.bios_tick_accumulator >= 65536) {
        clock_state.bios_tick_accumulator -= 65536;
        chain_interrupt(clock_state.saved_timer);
    } else {
        write_port(kPicCommand, 0x20);
    }
}

void keyboard_interrupt() {
    // Scan code 1 is Esc going down. Other keys are read and dropped, since the saved handler is
    // not chained.
    if (read_port(kKeyboardData) == 1) quit_requested.store(1);
    write_port(kPicCommand, 0x20);
}

int32_t probe_idle_method() { return privilege_level() == 0 ? 1 : 2; }

}  // namespace

void start_frame_clock() {
    speaker_gate_on();
    uint32_t period = measure_retrace_period();
    disable_interrupts();
    // Each start needs a stop before the next one: a second start would save timer_interrupt
    // itself as the handler to chain to.
    clock_state.saved_timer = get_interrupt_vector(kTimerVector);
    set_interrupt_vector(kTimerVector, timer_interrupt);
    clock_state.locked.store(0);
    clock_state.bios_tick_accumulator = 0;
    uint16_t edge = 0;
    // The edges used for measuring are already past, so a fresh one is awaited to give the
    // one-shot its phase.
    if (period != 0 && wait_retrace_start(&edge)) {
        clock_state.period = period;
        arm_one_shot(period - kEarlyCounts);
        clock_state.locked.store(1);
    } else {
        write_port(kPitMode, 0x36);
        write_port(kPit0, 0x95);
        write_port(kPit0, 0x42);
    }
    speaker_gate_restore();
    enable_interrupts();
}

void stop_frame_clock() {
    disable_interrupts();
    clock_state.locked.store(0);
    set_interrupt_vector(kTimerVector, clock_state.saved_timer);
    write_port(kPitMode, 0x36);
    write_port(kPit0, 0);
    write_port(kPit0, 0);
    enable_interrupts();
}

void restart_frame_clock() {
    stop_frame_clock();
    start_frame_clock();
}

uint32_t clock_locked() { return clock_state.locked.load(); }
uint32_t retrace_period() { return clock_state.period; }
uint32_t missed_retraces() { return clock_state.missed.load(); }

void set_frame_hook(FrameHook hook) {
    disable_interrupts();
    clock_state.hook.store(hook);
    enable_interrupts();
}

FrameHook frame_hook() { return clock_state.hook.load(); }

uint32_t current_tick() { return poll_shared_word(tick_count); }

uint32_t scene_ticks() {
    return clock_state.frozen ? clock_state.frozen_value : tick_count.load() + clock_state.thawed_offset;
}

// A flag of 0 unfreezes but leaves thawed_offset alone, so the scene clock jumps to where it would
// be had it never stopped.
void freeze_scene_clock(uint32_t flag) {
    clock_state.frozen_value = tick_count.load() + clock_state.thawed_offset;
    clock_state.frozen = flag != 0;
}

// Call it only while frozen, when frozen_value is current. Frozen at 130 with tick_count at 500,
// the offset becomes -370 modulo 2^32, and the scene clock reads 130 and goes on from there.
void thaw_scene_clock() {
    clock_state.thawed_offset = clock_state.frozen_value - tick_count.load();
    clock_state.frozen = 0;
}

void advance_scene_clock() { clock_state.frozen_value += 1; }
uint32_t scene_clock_frozen() { return clock_state.frozen; }
uint32_t ticks_between(uint32_t earlier, uint32_t later) { return later - earlier; }

void wait_tick_change(uint32_t seen) {
    if (!clock_state.idle_enabled) {
        while (current_tick() == seen) {
        }
        return;
    }
    if (clock_state.idle_method < 0) clock_state.idle_method = probe_idle_method();
    if (clock_state.idle_method == 1) {
        // The tick is compared with interrupts off, so that it cannot change unseen just before
        // the halt. Another interrupt, such as a key, can also end the halt, hence the loop.
        for (;;) {
            disable_interrupts();
            if (current_tick() != seen) {
                enable_interrupts();
                return;
            }
            halt_until_interrupt();
        }
    }
    while (current_tick() == seen) release_time_slice();
}

void set_idle_enabled(uint32_t flag) { clock_state.idle_enabled = flag != 0; }

// Returns the ticks that really passed. The target is truncated: 100 ms waits for 7 ticks, while
// 10 ms comes to 0 and returns at once.
uint32_t delay_ms(uint32_t ms) {
    const uint32_t start = current_tick();
    const uint32_t target = ms_to_ticks(ms);
    uint32_t now = start;
    while (ticks_between(start, now) < target) {
        wait_tick_change(now);
        now = current_tick();
    }
    return ticks_between(start, now);
}

uint32_t frame_rate_millihertz() {
    return clock_state.locked.load() ? 1193180000u / clock_state.period : 70001u;
}

void install_keyboard_handler() {
    disable_interrupts();
    clock_state.saved_keyboard = get_interrupt_vector(kKeyboardVector);
    set_interrupt_vector(kKeyboardVector, keyboard_interrupt);
    enable_interrupts();
}

void remove_keyboard_handler() {
    disable_interrupts();
    set_interrupt_vector(kKeyboardVector, clock_state.saved_keyboard);
    enable_interrupts();
}
