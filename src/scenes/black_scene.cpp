// Black timed scenes with the real durations and phases of their slots.
#include "scenes/scenes.h"

#include "shell/sequencer.h"
#include "video/frame_buffer.h"

#include <cstring>

namespace {

// Supplies timed scenes that show a black picture, one for each template index, with timings taken
// from a table. black_scene_tick<N> builds its scene object from row N on the first call and
// passes it to run_timed_scene on each call. The callbacks keep no state, so all instances share
// them.
struct SlotTiming { uint32_t duration, fade_in, fade_out, step; };

constexpr SlotTiming kSlotTiming[15] = {
    {70, 0, 0, 1},      {980, 0, 140, 2},   {910, 0, 105, 2},   {980, 105, 140, 2},
    {2800, 140, 245, 3}, {1120, 105, 140, 2}, {1120, 105, 140, 2}, {1120, 105, 175, 2},
    {2520, 140, 140, 2}, {980, 70, 0, 2},    {3150, 0, 0, 2},    {980, 140, 0, 2},
    {1260, 56, 105, 2},  {3500, 0, 0, 1},    {644, 0, 0, 2},
};

void black_init() {
    Palette black{};
    set_palette(black);
    std::memset(frame_buffer, 0, kFrameBytes);
    present_frame();
}

// Shows again the zeroed picture left by black_init, which must have run first; time and phase are
// ignored.
void black_draw(uint32_t, ScenePhase, uint32_t) { present_frame(); }

void black_release() {}

template <int N>
TimedScene make_black_scene() {
    const SlotTiming& t = kSlotTiming[N];
    return TimedScene{t.duration, t.fade_in, t.fade_out, t.step,
                      black_init, black_draw, black_release, 0, 0};
}

}  // namespace

template <int N>
void black_scene_tick() {
    // One static object per N: later ticks pass the same object on and do not rebuild it from the
    // table.
    static TimedScene scene = make_black_scene<N>();
    run_timed_scene(scene);
}

template void black_scene_tick<1>();
template void black_scene_tick<2>();
template void black_scene_tick<3>();
template void black_scene_tick<4>();
template void black_scene_tick<5>();
template void black_scene_tick<6>();
template void black_scene_tick<7>();
template void black_scene_tick<8>();
template void black_scene_tick<9>();
template void black_scene_tick<10>();
template void black_scene_tick<11>();
template void black_scene_tick<12>();
template void black_scene_tick<14>();
