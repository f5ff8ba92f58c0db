// The SceneTick of every drawing scene (scenes 0 and 13 live with the sequencer).
#pragma once

#include "shell/sequencer.h"

// One SceneTick per scene number, in the order the sequencer numbers them.
extern const SceneTick scene_tick_table[kSceneCount];

void scene01_tick();
void scene02_tick();
void scene03_tick();
void scene04_tick();
void scene05_tick();
void scene06_tick();
void scene07_tick();
void scene08_tick();
void scene09_tick();
void scene10_tick();
void scene11_tick();
void scene12_tick();
void scene14_tick();
