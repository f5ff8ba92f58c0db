// Scene 8: cluster distance and centres, colour groups, the drum at the
// close passes, and the picture with and without the weighted tables.
#include "scenes/scene08_blobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "scenes/scenes.h"
#include "scene_harness.h"

namespace {

// Lets the first `allowed` allocations through, refuses the rest.
int allowed_allocations = 0;
void* limited_allocation(size_t bytes) {
    if (allowed_allocations <= 0) return nullptr;
    --allowed_allocations;
    return std::malloc(bytes);
}

class BlobsTest : public SceneTest {
protected:
    void TearDown() override {
        abandon(blobs_state().timed);
        SceneTest::TearDown();
    }

    // The pictures at a few moments of the scene, drawn straight after init.
    static std::vector<uint64_t> sample_pictures() {
        scene08_tick();
        std::vector<uint64_t> hashes;
        for (uint32_t ms : {0u, 1914u, 7000u, 14428u, 35900u}) {
            draw_blobs(ms);
            hashes.push_back(frame_hash());
        }
        abandon(blobs_state().timed);
        return hashes;
    }
};

TEST_F(BlobsTest, ClustersStartFarApartAndEndMeltedTogether) {
    EXPECT_FLOAT_EQ(cluster_distance(0.0f), 129.0f);
    EXPECT_NEAR(cluster_distance(36000.0f), 39.94f, 0.01f);
    BlobPoint a, b;
    cluster_centres(0.0f, a, b);
    EXPECT_FLOAT_EQ(a.x, 15.5f);
    EXPECT_FLOAT_EQ(a.y, 50.0f);
    EXPECT_FLOAT_EQ(b.x, 144.5f);
    EXPECT_FLOAT_EQ(b.y, 50.0f);
    // At the end each centre is about 20 cells from the middle of the grid.
    cluster_centres(36000.0f, a, b);
    EXPECT_NEAR(std::hypot(a.x - 80.0f, a.y - 50.0f), 20.0f, 3.0f);
    EXPECT_NEAR(std::hypot(b.x - 80.0f, b.y - 50.0f), 20.0f, 3.0f);
}

TEST_F(BlobsTest, ColourTellsWhichClusterDominates) {
    struct Case {
        int32_t sum_a, sum_b, colour;
    };
    const Case cases[] = {
        {0, 0, 0},          {100, 50, 8},                 // weak field: the dim entries 0..14
        {255, 0, 14},       {256, 0, 16},                 // A alone: group 0, orange
        {1000, 0, 16 + 15}, {0, 256, 16 + 7 * 16},        // B alone: group 7, violet
        {0, 500, 16 + 7 * 16 + 6},
        {500, 500, 16 + 3 * 16 + 15},                     // equal shares: group 3, one of the brightest
        {200, 100, 16 + 2 * 16 + 1},
        {128, 128, 16 + 3 * 16},                          // equal shares just past the weak field
        {450, 62, 16 + 6},       {385, 127, 16 + 16 + 6}, // shares of B: 0.97 and 1.98 eighths
        {300, 212, 16 + 48 + 6}, {1, 511, 16 + 7 * 16 + 6},
    };
    for (const Case& c : cases) EXPECT_EQ(blob_colour(c.sum_a, c.sum_b), c.colour) << c.sum_a << "," << c.sum_b;
}

TEST_F(BlobsTest, PaletteGroupsRunFromOrangeToVioletWithBrightMiddles) {
    run_until(scene08_tick, 1000);  // main phase: the palette is shown as built
    const Palette& p = current_palette();
    auto entry = [&](int i) { return std::vector<int>{p[i * 3], p[i * 3 + 1], p[i * 3 + 2]}; };
    EXPECT_EQ(entry(15), (std::vector<int>{9, 4, 6}));
    EXPECT_EQ(entry(16), (std::vector<int>{9, 6, 5}));           // group 0, M = 0
    EXPECT_EQ(entry(31), (std::vector<int>{58, 40, 30}));        // group 0, M = 15
    EXPECT_EQ(entry(16 + 3 * 16 + 15), (std::vector<int>{55, 40, 48}));  // group 3 lifted by 9
    EXPECT_EQ(entry(16 + 7 * 16 + 15), (std::vector<int>{30, 19, 51}));  // group 7, violet blue
    EXPECT_EQ(entry(144), (std::vector<int>{0, 0, 0}));
}

TEST_F(BlobsTest, DrumBeatsAtEachClosePassAndTheBreathFades) {
    start_sound();
    int64_t drum = -1, breath = -1;
    const int passes = run_scene(scene08_tick, 3000, [&](uint32_t) {
        if (drum < 0) drum = blobs_state().drum_sound;
        if (breath < 0) breath = blobs_state().breath_sound;
    });
    EXPECT_EQ(passes, 2521);
    ASSERT_GE(drum, 0);
    ASSERT_GE(breath, 0);
    // Dips under 46 at about 1.9, 5.9, 10.2 and 14.4 s; then the clusters stay close.
    const std::vector<RecordedCall> expected = {
        {"load_sound", "audios\\peau.wav", {}, 0},
        {"load_sound", "audios\\souffle.wav", {}, 0},
        {"play_sound_full", "", {breath, 3, 0, 300}, 0},
        {"ramp_sound_volume", "", {breath, 110, 4000}, 0},
        {"play_sound_full", "", {drum, 0, 160, 275}, 134},
        {"play_sound_full", "", {drum, 0, 160, 275}, 414},
        {"play_sound_full", "", {drum, 0, 160, 275}, 714},
        {"play_sound_full", "", {drum, 0, 160, 275}, 1010},
        {"ramp_sound_volume", "", {breath, 0, 2000}, 2380},
        {"free_sound", "", {drum}, 2520},
        {"free_sound", "", {breath}, 2520},
    };
    EXPECT_EQ(recorded_calls(), expected);
    EXPECT_EQ(blobs_state().falloff, nullptr);
}

TEST_F(BlobsTest, PictureIsTheSameWithoutTheWeightedTables) {
    const std::vector<uint64_t> with_tables = sample_pictures();
    // Clusters apart, touching and merged: pictures that differ.
    EXPECT_NE(with_tables[0], with_tables[1]);
    EXPECT_NE(with_tables[2], with_tables[4]);

    set_scene_allocator(limited_allocation);
    for (int allowed : {1, 4}) {  // only the falloff; the falloff and three tables
        SCOPED_TRACE(allowed);
        allowed_allocations = allowed;
        EXPECT_EQ(sample_pictures(), with_tables);
    }
}

TEST_F(BlobsTest, WithoutTheFalloffTheSceneIsBlack) {
    set_scene_allocator(limited_allocation);
    allowed_allocations = 0;
    bool black = true;
    run_scene(scene08_tick, 3000, [&](uint32_t) { black = black && frame_all_zero(); });
    EXPECT_TRUE(black);
}

}  // namespace
