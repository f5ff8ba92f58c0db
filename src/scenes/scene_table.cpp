// Which SceneTick runs each scene number.
#include "scenes/scenes.h"
#include "shell/sequencer.h"

const SceneTick scene_tick_table[15] = {
    scene00_tick,
    black_scene_tick<1>,
    black_scene_tick<2>,
    black_scene_tick<3>,
    black_scene_tick<4>,
    black_scene_tick<5>,
    black_scene_tick<6>,
    black_scene_tick<7>,
    black_scene_tick<8>,
    black_scene_tick<9>,
    black_scene_tick<10>,
    black_scene_tick<11>,
    black_scene_tick<12>,
    scene13_tick,
    black_scene_tick<14>,
};
