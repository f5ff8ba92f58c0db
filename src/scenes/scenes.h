// The SceneTick of every scene the show's description names.
#pragma once

#include "shell/sequencer.h"

// One SceneTick per scene number, in the order the sequencer numbers them.
extern const SceneTick scene_tick_table[kSceneCount];

#define AMOUR_DECLARE_SCENE_TICK(number, tick, name, title, length) void tick();
AMOUR_SHOW_SCENES(AMOUR_DECLARE_SCENE_TICK)
#undef AMOUR_DECLARE_SCENE_TICK
