// Which SceneTick runs each scene number.
#include "scenes/scenes.h"
#include "shell/sequencer.h"

const SceneTick scene_tick_table[15] = {
    scene00_tick,
    black_scene_tick<1>,
    black_scene_tick<2>,
    scene03_tick,
    scene04_tick,
    black_scene_tick<5>,
    scene06_tick,
    black_scene_tick<7>,
    scene08_tick,
    black_scene_tick<9>,
    scene10_tick,
    black_scene_tick<11>,
    black_scene_tick<12>,
    scene13_tick,
    black_scene_tick<14>,
};
