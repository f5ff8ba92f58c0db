// Scene 8: two clusters of three soft blobs circle the centre, their
// distance swinging in a damped oscillation until they melt together; orange
// for the first cluster, violet blue for the second, a bright glow where both
// mix. A skin drum beats each time they come close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/sequencer.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

constexpr int32_t kFieldWidth = 160;
constexpr int32_t kFieldHeight = 100;
constexpr int32_t kFalloffSize = 36000;  // squared distances with a contribution
constexpr int32_t kBlobCount = 6;        // blobs 0..2 cluster A, 3..5 cluster B
constexpr int32_t kBlobWeights[kBlobCount] = {19, 17, 15, 20, 18, 16};

struct BlobPoint {
    float x = 0.0f;
    float y = 0.0f;
};

struct Blobs {
    TimedScene timed;
    Palette palette{};
    uint16_t* falloff = nullptr;                  // 2621400 / (d + 40)
    int16_t* blob_field[kBlobCount] = {};         // falloff * weight >> 10, each may be missing
    int32_t bx[kBlobCount] = {};                  // blob centres on the 160 x 100 grid
    int32_t by[kBlobCount] = {};
    int32_t dx2[kBlobCount][kFieldWidth] = {};    // (x - bx)^2 per column
    int32_t drum_sound = -1;
    int32_t breath_sound = -1;
    uint32_t was_close = 0;
    uint32_t fade_cue_done = 0;
};

Blobs& blobs_state();

// Distance of the two cluster centres at ms: 129 at the start, a damped
// swing settling near 40.
float cluster_distance(float ms);
// The two cluster centres at ms, A then B.
void cluster_centres(float ms, BlobPoint& a, BlobPoint& b);
// Palette index of a cell whose field sums are sA (cluster A) and sB.
int32_t blob_colour(int32_t sum_a, int32_t sum_b);

void scene8_init();
void scene8_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress);
void scene8_release();

// Allocates and fills falloff and, if that worked, the weighted tables,
// feeding the sound.
void build_blob_tables();
// The picture for ms, with the drum cue due by then: the blob centres and
// their field at 160 x 100, doubled into frame_buffer. Needs falloff.
void draw_blobs(uint32_t ms);
