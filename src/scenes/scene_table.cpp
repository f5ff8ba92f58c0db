// Which SceneTick runs each scene number: the show's description names them.
#include "scenes/scenes.h"

const SceneTick scene_tick_table[kSceneCount] = {
#define AMOUR_SCENE_TICK(number, tick, name, title, length) tick,
    AMOUR_SHOW_SCENES(AMOUR_SCENE_TICK)
#undef AMOUR_SCENE_TICK
};
