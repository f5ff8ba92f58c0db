// Which SceneTick runs each scene number.
#include "scenes/scenes.h"

const SceneTick scene_tick_table[kSceneCount] = {
    scene00_tick,
    scene01_tick,
    scene02_tick,
    scene03_tick,
    scene04_tick,
    scene05_tick,
    scene06_tick,
    scene07_tick,
    scene08_tick,
    scene09_tick,
    scene10_tick,
    scene11_tick,
    scene12_tick,
    scene13_tick,
    scene14_tick,
};
