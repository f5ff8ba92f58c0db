// The sequencer, which plays the show's scenes in the order its description
// gives, and the contract every scene follows.
#pragma once

#include <cstdint>

#include "shell/show.h"

using SceneTick = void (*)();

enum ScenePhase : int { phase_in = 0, phase_main = 1, phase_out = 2 };

// When a timed scene's own time starts: with its first call, or once its
// init is over (an init that takes ticks of its own, building tables or
// loading sounds, must not eat into the scene).
enum SceneClockStart : uint32_t { clock_before_init = 0, clock_after_init = 1 };

// A timed scene: fixed parameters, its own operations and its running state.
struct TimedScene {
    uint32_t duration;  // ticks from the scene's start to its end
    uint32_t fade_in;   // ticks of the opening fade, 0 = none
    uint32_t fade_out;  // ticks of the closing fade, 0 = none
    uint32_t step;      // ticks between drawings
    void (*init)();
    void (*draw)(uint32_t elapsed, ScenePhase phase, uint32_t progress);
    void (*release)();
    SceneClockStart clock_start = clock_before_init;
    uint32_t started = 0;
    uint32_t last_step = 0;
};

// The scene contract for a timed scene: init on the first call, release and
// scene_finished when the duration is over, draw when a step is due.
void run_timed_scene(TimedScene& scene);

// How a cycle's last position ends: it leads back to the first (play, a
// recording with a time limit), or it ends the show (a whole-show recording).
enum class CycleEnd { loop, end_show };

// Starts the show at its first position; each scene that finishes starts
// the next one (advance_sequence).
void start_sequence(CycleEnd end);
// Leaves the show ready to start again from the beginning: the timed scene
// that runs is released, the waiting scenes forget what they did.
void end_sequence();
// Where the show stands, for any thread: the frame of the cycle as a
// recording numbers them (a scene's first frame plus its time), and the
// position in the cycle.
uint32_t show_frame();
int show_position();

// The SceneTick of each scene number, handed over by whoever links the scenes
// (the sequencer runs none before). The table must outlive the show.
void set_scene_table(const SceneTick (&table)[kSceneCount]);

// Makes `scene` the current one, its time starting now.
void start_scene(int scene);
int current_scene();
// Scene ticks since the current scene's time started.
uint32_t scene_elapsed();
// Runs the current scene's tick; a number outside the table runs nothing.
void run_scene_tick();
// Called by a scene at its end: hands its number to the finished hook.
void scene_finished();
// What runs when a scene finishes; start_sequence makes it advance_sequence.
void set_scene_finished_hook(void (*hook)(int scene));
// The next position of the cycle, or the show's end after the last one.
void advance_sequence(int scene);

// The two waiting scenes.
void scene00_tick();
void scene13_tick();
