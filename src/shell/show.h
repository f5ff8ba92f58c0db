// The one description of the show: every scene, with the tick that runs it,
// its name, its title and its length in ticks, and the order in which a cycle
// plays them. The scene count, the frames of a cycle and where each scene
// starts are derived from it here; nothing else writes them down.
#pragma once

#include <cstdint>

// SCENE(number, tick, name, title, length in ticks), in number order. A scene
// of the scenes module is run by its tick, sceneNN_tick(); the pause (0) and
// the interlude (13) are the sequencer's own.
#define AMOUR_SHOW_SCENES(SCENE)                                                                      \
    SCENE(0, scene00_tick, "pause", "a black pause; the sound effects are loaded", 70)                \
    SCENE(1, scene01_tick, "point of light", "a point of light over drifting dust, the warm pad begins", \
          980)                                                                                        \
    SCENE(2, scene02_tick, "sentence",                                                                \
          "a French sentence on « faire l'amour » forms letter by letter and crumbles", 910)          \
    SCENE(3, scene03_tick, "star flight", "a flight through stars toward a warm glow", 980)          \
    SCENE(4, scene04_tick, "landscape", "a flight over a shaded landscape", 2800)                    \
    SCENE(5, scene05_tick, "strings", "four strings of AMOUR letters, plucked", 1120)                \
    SCENE(6, scene06_tick, "hillside", "a silhouette on a lit hillside", 1120)                       \
    SCENE(7, scene07_tick, "word tunnel", "a word tunnel: AMOUREUX and AMOUREUSE gather on an ellipse", \
          1120)                                                                                       \
    SCENE(8, scene08_tick, "blobs", "two blob clusters merging in orange and violet", 2520)          \
    SCENE(9, scene09_tick, "heartbeat letters", "AMOUR beating like a heart, with its echoes", 980)  \
    SCENE(10, scene10_tick, "seam", "a trembling seam struck by claps", 3150)                        \
    SCENE(11, scene11_tick, "two eyes", "two eyes and a heartbeat", 980)                             \
    SCENE(12, scene12_tick, "letter burst", "the word trembles and bursts into sparks", 1260)        \
    SCENE(13, scene13_tick, "interlude", "a black interlude; the dark music rises", 3500)            \
    SCENE(14, scene14_tick, "credits", "the credits and the build stamp", 644)

// The scene numbers in the order one cycle plays them: the pause opens and
// closes it, so that a looping show passes through two pauses.
inline constexpr int8_t kShowOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0};

struct SceneDescription {
    int8_t number;
    const char* name;
    const char* title;
    uint32_t length;  // ticks from the scene's start to its end
};

inline constexpr SceneDescription kShowScenes[] = {
#define AMOUR_DESCRIBE_SCENE(number, tick, name, title, length) {number, name, title, length},
    AMOUR_SHOW_SCENES(AMOUR_DESCRIBE_SCENE)
#undef AMOUR_DESCRIBE_SCENE
};

constexpr int kSceneCount = static_cast<int>(sizeof kShowScenes / sizeof kShowScenes[0]);
// Positions of a cycle: kShowOrder's entries.
constexpr int kShowPositions = static_cast<int>(sizeof kShowOrder / sizeof kShowOrder[0]);

constexpr const SceneDescription& scene_description(int scene) { return kShowScenes[scene]; }
constexpr uint32_t scene_length(int scene) { return kShowScenes[scene].length; }
constexpr int scene_at(int position) { return kShowOrder[position]; }

// A scene takes its length plus the pass that starts it, one recorded frame
// each: the first frame of each position, and for kShowPositions the frames
// of a whole cycle.
constexpr uint32_t position_first_frame(int position) {
    uint32_t frame = 0;
    for (int p = 0; p < position; ++p) frame += scene_length(scene_at(p)) + 1;
    return frame;
}
constexpr uint32_t kShowFrames = position_first_frame(kShowPositions);

namespace show_checks {
constexpr bool numbered_in_order() {
    for (int s = 0; s < kSceneCount; ++s) {
        if (kShowScenes[s].number != s) return false;
    }
    return true;
}
constexpr bool order_names_scenes() {
    for (int8_t s : kShowOrder) {
        if (s < 0 || s >= kSceneCount) return false;
    }
    return true;
}
}  // namespace show_checks
static_assert(show_checks::numbered_in_order(), "AMOUR_SHOW_SCENES lists the scenes by number, from 0");
static_assert(show_checks::order_names_scenes(), "kShowOrder names only described scenes");
