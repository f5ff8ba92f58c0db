// The sequencer, which plays the show's scenes in the order its description
// gives, and the contract every scene follows.
#pragma once

#include <cstdint>

#include "shell/show.h"

using SceneTick = void (*)();

enum ScenePhase : int { phase_in = 0, phase_main = 1, phase_out = 2 };

// A timed scene: fixed parameters, its own operations and its running state.
struct TimedScene {
    uint32_t duration;   // D, ticks
    uint32_t fade_in;    // I, ticks, 0 = none
    uint32_t fade_out;   // O, ticks, 0 = none
    uint32_t step;       // S, ticks between drawings
    void (*init)();
    void (*draw)(uint32_t elapsed, ScenePhase phase, uint32_t progress);
    void (*release)();
    uint32_t started;
    uint32_t last_step;
};

// The scene contract for a timed scene: init on the first call, release and
// scene_finished when the duration is over, draw when a step is due.
void run_timed_scene(TimedScene& scene);

extern int8_t current_scene;
extern uint32_t scene_start_tick;
extern void (*scene_finished_hook)(int scene);
extern int32_t sequence_position;

// The SceneTick of each scene number, handed over by whoever links the scenes
// (the sequencer runs none before). The table must outlive the show.
void set_scene_table(const SceneTick (&table)[kSceneCount]);

void start_scene(int scene);
// Runs the current scene's tick; a number outside the table runs nothing.
void run_scene_tick();
void scene_finished();
void advance_sequence(int scene);

// The two waiting scenes.
void scene00_tick();
void scene13_tick();
