// The show's description: what the sequencer and the recordings take from it
// holds together (how it plays is scene_table_test's).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/show.h"

namespace {

TEST(ShowDescription, EveryDescribedSceneHasANameALengthAndAPlaceInTheCycle) {
    std::set<int> played(kShowOrder, kShowOrder + kShowPositions);
    std::set<std::string> names;
    for (const SceneDescription& scene : kShowScenes) {
        EXPECT_TRUE(played.count(scene.number)) << scene.name << " is described but never played";
        EXPECT_GT(scene.length, 0u) << scene.name;
        EXPECT_FALSE(std::string(scene.title).empty()) << scene.name;
        EXPECT_TRUE(names.insert(scene.name).second) << scene.name << " names two scenes";
    }
    // The cycle opens and closes on the pause, so that a looping show
    // passes from one cycle to the next through black.
    EXPECT_EQ(scene_at(0), 0);
    EXPECT_EQ(scene_at(kShowPositions - 1), 0);
}

}  // namespace
