// The 70 Hz frame clock locked to the vertical retrace, the scene clock, the
// idle wait and the keyboard interrupt.
#pragma once

#include <atomic>
#include <cstdint>

using FrameHook = void (*)();

// The frame clock's rate: ticks a second, and a recording's frames a second.
constexpr uint32_t kTicksPerSecond = 70;
// Whole milliseconds in `ticks`, and whole ticks in `ms` (32-bit unsigned
// arithmetic, truncated).
constexpr uint32_t ticks_to_ms(uint32_t ticks) { return ticks * 1000u / kTicksPerSecond; }
constexpr uint32_t ms_to_ticks(uint32_t ms) { return ms * kTicksPerSecond / 1000u; }

// Frames counted by the timer interrupt; never reset.
extern std::atomic<uint32_t> tick_count;

void start_frame_clock();
void stop_frame_clock();
void restart_frame_clock();
uint32_t clock_locked();
uint32_t retrace_period();
uint32_t missed_retraces();

void set_frame_hook(FrameHook hook);
FrameHook frame_hook();

// Reads tick_count afresh (see poll_shared_word).
uint32_t current_tick();

// What scenes and the sequencer read: tick_count, or while frozen a value
// that only advance_scene_clock moves (a recording, one tick a frame).
uint32_t scene_ticks();
void freeze_scene_clock(uint32_t flag);
// Ends a freeze without a jump: the scene clock goes on with tick_count
// from the value it stands at.
void thaw_scene_clock();
void advance_scene_clock();
uint32_t scene_clock_frozen();
uint32_t ticks_between(uint32_t earlier, uint32_t later);

void wait_tick_change(uint32_t seen);
void set_idle_enabled(uint32_t flag);
uint32_t delay_ms(uint32_t ms);
uint32_t frame_rate_millihertz();

void install_keyboard_handler();
void remove_keyboard_handler();
