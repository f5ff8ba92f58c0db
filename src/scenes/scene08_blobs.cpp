// Scene 8: merging blob clusters.
#include "scenes/scene08_blobs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/audio_engine.h"
#include "audio/sound.h"
#include "clock/frame_clock.h"
#include "scenes/scenes.h"
#include "scenes/toolkit.h"
#include "video/draw.h"

namespace {

// Paints two clusters of three blobs as a summed field, computed on a coarse grid and doubled to
// the screen. scene8_init prepares a falloff table and one weighted copy per blob; draw_blobs
// places the blobs, sounds the drum when the clusters come close, and fills the frame. If a
// weighted copy is missing, a slower path weights the falloff itself; if the falloff is missing,
// scene8_draw shows black. The positions have to be set before either path runs.
Blobs blobs{TimedScene{scene_length(8), 140, 140, 2, scene8_init, scene8_draw, scene8_release}};

// Entries 1..15 a dim violet for the weak field; eight groups of sixteen
// from orange (group 0, cluster A) to violet blue (group 7, cluster B), the
// middle groups lifted toward white where both mix.
void build_blob_palette(Palette& palette) {
    palette.fill(0);
    for (int32_t k = 1; k <= 15; ++k) {
        uint8_t* entry = palette.data() + k * 3;
        entry[0] = static_cast<uint8_t>(9 * k / 15);
        entry[1] = static_cast<uint8_t>(4 * k / 15);
        entry[2] = static_cast<uint8_t>(6 * k / 15);
    }
    for (int32_t group = 0; group < 8; ++group) {
        const int32_t lift = (group == 3 || group == 4) ? 9 : (group == 2 || group == 5) ? 4 : 0;
        for (int32_t m = 0; m < 16; ++m) {
            // Starting at 3 of 18 keeps the lowest level of a group from being black. In group 3
            // the top level has red 46 + 9 = 55.
            const int32_t n = m + 3;
            const int32_t x = lift * m / 15;
            uint8_t* entry = palette.data() + (16 + 16 * group + m) * 3;
            entry[0] = static_cast<uint8_t>(std::min((58 - 4 * group) * n / 18 + x, 63));
            entry[1] = static_cast<uint8_t>(std::min((40 - 3 * group) * n / 18 + x, 63));
            entry[2] = static_cast<uint8_t>(std::min((30 + 3 * group) * n / 18 + x, 63));
        }
    }
}


// Clearing the pointers matters beyond avoiding a double free: scene8_draw and all_fields_ready
// judge by them what can be used.
void free_tables() {
    for (int16_t*& field : blobs.blob_field) {
        std::free(field);
        field = nullptr;
    }
    std::free(blobs.falloff);
    blobs.falloff = nullptr;
}

bool all_fields_ready() {
    for (const int16_t* field : blobs.blob_field) {
        if (!field) return false;
    }
    return true;
}

// Each blob circles its cluster centre at its own rate and phase. Positions are cut to whole cells
// so that squared distances are integers and can index the tables.
void place_blobs(float ms) {
    BlobPoint a, b;
    cluster_centres(ms, a, b);
    const float t = ms / 1000.0f;
    for (int32_t i = 0; i < 3; ++i) {
        const float fi = static_cast<float>(i);
        blobs.bx[i] = static_cast<int32_t>(a.x + 11.0f * std::cos((0.9f + 0.37f * fi) * t + 2.1f * fi));
        blobs.by[i] = static_cast<int32_t>(a.y + 9.0f * std::sin((1.1f + 0.29f * fi) * t + 1.3f * fi));
        blobs.bx[3 + i] = static_cast<int32_t>(b.x + 11.0f * std::cos(1.7f * fi - (0.8f + 0.41f * fi) * t));
        blobs.by[3 + i] = static_cast<int32_t>(b.y + 9.0f * std::sin(2.6f * fi - (1.2f + 0.23f * fi) * t));
    }
}

void beat_when_close(float r) {
    const uint32_t close = r < 46.0f;
    // Fires on the picture where the distance first drops below 46, then waits until it has been
    // above again. A distance of 45.5 gives pitch 275.
    if (close && !blobs.was_close && blobs.drum_sound >= 0) {
        play_sound_full(blobs.drum_sound, 0, 160, static_cast<int32_t>(r) + 230);
    }
    blobs.was_close = close;
}

// Palette index of a field: the weak field dimly, else the group of the
// cluster share of B (0..7, by comparisons instead of a division) and the
// level of the strength.
inline uint8_t field_colour(int32_t sum_a, int32_t sum_b) {
    const int32_t s = sum_a + sum_b;
    if (s < 256) return static_cast<uint8_t>(s * 15 / 256);
    const int32_t share = 8 * sum_b;
    // The added 1 keeps the group at 7 or below when B supplies the whole field, since 8 * s / (s
    // + 1) stays under 8.
    const int32_t unit = s + 1;
    // Finds the group bit by bit, 4 then 2 then 1. With sums 600 and 200, share is 1600 and unit
    // 801, so the tests for 4 and 2 fail and 1 passes. The level is 544 / 40 = 13, giving colour
    // 16 + 16 + 13 = 45.
    int32_t group = 4 * unit <= share ? 4 : 0;
    if ((group + 2) * unit <= share) group += 2;
    if ((group + 1) * unit <= share) group += 1;
    const int32_t level = std::min((s - 256) / 40, 15);
    return static_cast<uint8_t>(16 + 16 * group + level);
}

// Doubles a row of cell colours into screen rows 2y and 2y + 1.
void put_cell_row(int32_t y, const uint8_t* colours) {
    uint8_t* row = frame_buffer + (2 * y) * 320;
    for (int32_t x = 0; x < kFieldWidth; ++x) {
        row[2 * x] = colours[x];
        row[2 * x + 1] = colours[x];
    }
    // The second screen row is copied from the finished first one.
    std::memcpy(row + 320, row, 320);
}

// Six lookups per cell: squared distances from the per-column and per-row
// tables, the weighted values read straight from the blob fields.
void draw_field_from_tables() {
    const int16_t* field[kBlobCount];
    const int32_t* dx2[kBlobCount];
    for (int32_t b = 0; b < kBlobCount; ++b) {
        field[b] = blobs.blob_field[b];
        dx2[b] = blobs.dx2[b];
    }
    uint8_t colours[kFieldWidth];
    for (int32_t y = 0; y < kFieldHeight; ++y) {
        int32_t dy2[kBlobCount];
        for (int32_t b = 0; b < kBlobCount; ++b) dy2[b] = (y - blobs.by[b]) * (y - blobs.by[b]);
        for (int32_t x = 0; x < kFieldWidth; ++x) {
            auto value = [&](int32_t b) {
                const int32_t d = dx2[b][x] + dy2[b];
                // The bound test both prevents reading past the table and makes distant blobs
                // contribute nothing.
                return d < kFalloffSize ? field[b][d] : 0;
            };
            colours[x] = field_colour(value(0) + value(1) + value(2), value(3) + value(4) + value(5));
        }
        put_cell_row(y, colours);
    }
}

// The same values weighted cell by cell, for when a weighted table is missing.
void draw_field_from_falloff() {
    uint8_t colours[kFieldWidth];
    for (int32_t y = 0; y < kFieldHeight; ++y) {
        for (int32_t x = 0; x < kFieldWidth; ++x) {
            int32_t sums[2] = {0, 0};
            for (int32_t b = 0; b < kBlobCount; ++b) {
                const int32_t dx = x - blobs.bx[b];
                const int32_t dy = y - blobs.by[b];
                const int32_t d = dx * dx + dy * dy;
                // Integer division sends blobs 0 to 2 to the first sum and 3 to 5 to the second.
                // The weighting has to stay the same expression as in build_blob_tables, or the
                // picture would change with the path taken.
                if (d < kFalloffSize) sums[b / 3] += blobs.falloff[d] * kBlobWeights[b] >> 10;
            }
            colours[x] = field_colour(sums[0], sums[1]);
        }
        put_cell_row(y, colours);
    }
}

}  // namespace

Blobs& blobs_state() { return blobs; }

void build_blob_tables() {
    blobs.falloff = static_cast<uint16_t*>(scene_allocate(kFalloffSize * sizeof(uint16_t)));
    // With falloff null there is nothing to weight, so the blob fields are left unbuilt.
    if (!blobs.falloff) return;
    for (int32_t d = 0; d < kFalloffSize; ++d) {
        if (d % 2048 == 0) audio_pump();
        // The 40 avoids dividing by zero and sets the peak: 2621400 / 40 is 65535, exactly the
        // largest uint16_t. A smaller offset or a larger numerator would wrap at the centre.
        blobs.falloff[d] = static_cast<uint16_t>(2621400 / (d + 40));
    }
    for (int32_t b = 0; b < kBlobCount; ++b) {
        int16_t* field = static_cast<int16_t*>(scene_allocate(kFalloffSize * sizeof(int16_t)));
        blobs.blob_field[b] = field;
        // One failed table does not stop the others, though a single gap is enough to send
        // draw_blobs down the slower path.
        if (!field) continue;
        for (int32_t d = 0; d < kFalloffSize; ++d) {
            if (d % 4096 == 0) audio_pump();
            // The peak of 65535 fits int16_t after weighting as long as the weight is at most 512,
            // which gives 32767.
            field[d] = static_cast<int16_t>(blobs.falloff[d] * kBlobWeights[b] >> 10);
        }
    }
}

float cluster_distance(float ms) {
    const float t = ms / 1000.0f;
    // Starts at 95 + 34 = 129 and settles toward 40, with a dying swing of about 4.7 s per cycle.
    // These swings are what carry the distance across the drum threshold more than once.
    return 95.0f - 55.0f * (1.0f - std::exp(-t / 3.0f)) + 34.0f * std::cos(1.35f * t) * std::exp(-t / 9.0f);
}

void cluster_centres(float ms, BlobPoint& a, BlobPoint& b) {
    const float r = cluster_distance(ms);
    const float theta = 0.00025f * ms;
    const float half_x = 0.5f * r * std::cos(theta);
    const float half_y = 0.35f * r * std::sin(theta);
    // The centres lie opposite each other about cell (80, 50) and turn a quarter radian per
    // second. At time 0 they are at x = 15.5 and 144.5.
    a = BlobPoint{80.0f - half_x, 50.0f - half_y};
    b = BlobPoint{80.0f + half_x, 50.0f + half_y};
}

int32_t blob_colour(int32_t sum_a, int32_t sum_b) { return field_colour(sum_a, sum_b); }

void scene8_init() {
    // Cleared so that a rerun of the scene can sound its first approach again.
    blobs.was_close = 0;
    blobs.fade_cue_done = 0;
    build_blob_palette(blobs.palette);
    open_scene_in_black(blobs.palette);

    build_blob_tables();

    blobs.drum_sound = load_sound("audios\\peau.wav");
    blobs.breath_sound = load_sound("audios\\souffle.wav");
    if (blobs.breath_sound >= 0) {
        play_sound_full(blobs.breath_sound, kSoundLoop | kSoundProtected, 0, 300);
        ramp_sound_volume(blobs.breath_sound, 110, 4000);
    }
}

void draw_blobs(uint32_t ms_whole) {
    const float ms = static_cast<float>(ms_whole);
    place_blobs(ms);
    beat_when_close(cluster_distance(ms));
    if (all_fields_ready()) {
        for (int32_t b = 0; b < kBlobCount; ++b) {
            // Column distances are the same for each row, so they are computed once per picture
            // here; the fallback path does not read them.
            for (int32_t x = 0; x < kFieldWidth; ++x) blobs.dx2[b][x] = (x - blobs.bx[b]) * (x - blobs.bx[b]);
        }
        draw_field_from_tables();
    } else {
        draw_field_from_falloff();
    }
}

void scene8_draw(uint32_t elapsed, ScenePhase phase, uint32_t progress) {
    // Both drawing paths depend on falloff, the weighted tables having been built from it, so this
    // one test covers them.
    if (!blobs.falloff) {
        present_black_frame();
        return;
    }
    draw_blobs(ticks_to_ms(elapsed));
    show_phase_palette(blobs.palette, phase, progress);
    fade_sound_at_closing(blobs.breath_sound, phase, blobs.fade_cue_done, 2000);
    present_frame();
}

void scene8_release() {
    free_tables();
    if (blobs.drum_sound >= 0) free_sound(blobs.drum_sound);
    if (blobs.breath_sound >= 0) free_sound(blobs.breath_sound);
    blobs.drum_sound = -1;
    blobs.breath_sound = -1;
}

void scene08_tick() { run_timed_scene(blobs.timed); }
