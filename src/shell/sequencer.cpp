// The scene sequencer, the timed-scene pattern and the two waiting scenes.
#include "shell/sequencer.h"

#include <atomic>
#include <cstring>

#include "audio/music.h"
#include "audio/sound.h"
#include "clock/frame_clock.h"
#include "clock/show_end.h"
#include "shell/loop_stats.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

namespace {

const char* const sound_files[10] = {
    "audios\\point.wav", "audios\\souffle.wav", "audios\\corde.wav", "audios\\peau.wav",
    "audios\\bulles.wav", "audios\\drone.wav", "audios\\coeur.wav", "audios\\cri.wav",
    "audios\\claque.wav", "audios\\infra.wav",
};

// The two started flags tell a waiting scene's opening tick from its later ones. preloaded stays
// set from cycle to cycle, and end_sequence clears all three.
struct WaitingScenes {
    uint32_t pause_started = 0;
    uint32_t preloaded = 0;
    uint32_t interlude_started = 0;
};

// Where the show is: the position in the cycle, the scene playing there and
// when its time started.
struct Sequence {
    int32_t position = 0;
    int8_t scene = 0;
    uint32_t scene_start = 0;
    CycleEnd cycle_end = CycleEnd::loop;
    void (*finished_hook)(int scene) = nullptr;
    const SceneTick* table = nullptr;
    TimedScene* running = nullptr;  // the timed scene between its init and release
};

Sequence sequence;
WaitingScenes waiting;
// Where the show stands, for the host's threads: the frame of the cycle as
// a recording numbers them, and the position.
std::atomic<uint32_t> published_frame{0};
// Stored apart from published_frame and with no lock, so a reader may briefly pair a new position
// with the frame of the old one.
std::atomic<int32_t> published_position{0};

// The current scene's time starts now.
void restart_scene_time() { sequence.scene_start = scene_ticks(); }

// Clears the shared scene_palette and frame_buffer themselves, so whatever the previous scene left
// in them is gone.
void show_black() {
    std::memset(scene_palette.data(), 0, scene_palette.size());
    set_palette(scene_palette);
    std::memset(frame_buffer, 0, kFrameBytes);
    present_frame();
}

// Phase and progress (thousandths) of a timed scene at `elapsed`.
void choose_phase(const TimedScene& s, uint32_t elapsed, ScenePhase* phase, uint32_t* progress) {
    // With d = 1000, i = 100 and o = 200, elapsed 50, 450 and 900 each give progress 500, in the
    // opening, main and closing phases. The caller must keep elapsed below d, and the fades
    // together must not exceed d. If they fill d exactly, the main branch, whose divisor would be
    // 0, is not reached.
    const uint32_t d = s.duration, i = s.fade_in, o = s.fade_out;
    if (i > 0 && elapsed < i) {
        *phase = phase_in;
        *progress = elapsed * 1000u / i;
    } else if (o > 0 && elapsed >= d - o) {
        *phase = phase_out;
        *progress = (elapsed - (d - o)) * 1000u / o;
    } else {
        *phase = phase_main;
        *progress = (elapsed - i) * 1000u / (d - i - o);
    }
}

// Draws at most once a call and keeps to a grid of s.step ticks. With step 2 and last_step 10, a
// call at 13 moves last_step to 12, so the next draw is due at 14. A call at 15 would still be a
// whole step behind, so last_step jumps to 15 and the missed steps are dropped. draw gets the true
// elapsed time, so the scene does not slow down.
void timed_scene_tick(TimedScene& s, uint32_t now, uint32_t elapsed) {
    if (ticks_between(s.last_step, now) < s.step) return;
    s.last_step += s.step;
    if (ticks_between(s.last_step, now) >= s.step) s.last_step = now;
    ScenePhase phase;
    uint32_t progress;
    choose_phase(s, elapsed, &phase, &progress);
    s.draw(elapsed, phase, progress);
}

}  // namespace

// Each call does one thing: start the scene, end it or offer it a step. The starting call draws
// nothing.
void run_timed_scene(TimedScene& s) {
    const uint32_t now = scene_ticks();
    if (!s.started) {
        s.started = 1;
        // Registered before init runs, so an end_sequence called from within init still finds the
        // scene and releases it.
        sequence.running = &s;
        sequence.scene_start = now;
        s.last_step = now;
        s.init();
        // Such a scene gets its full duration however long init took, since the time spent there
        // is not counted.
        if (s.clock_start == clock_after_init) restart_scene_time();
        return;
    }
    const uint32_t elapsed = ticks_between(sequence.scene_start, now);
    if (elapsed >= s.duration) {
        s.release();
        // Cleared before scene_finished, whose hook moves the show on: the scene can then start
        // afresh in a later cycle, and end_sequence will not release it a second time.
        s.started = 0;
        sequence.running = nullptr;
        scene_finished();
        return;
    }
    timed_scene_tick(s, now, elapsed);
}

void start_sequence(CycleEnd end) {
    sequence.cycle_end = end;
    // Replaces a hook set earlier, so set_scene_finished_hook has a lasting effect only after this
    // call.
    sequence.finished_hook = advance_sequence;
    sequence.position = 0;
    published_position.store(0);
    start_scene(scene_at(0));
}

void end_sequence() {
    // Only a scene between its init and its release is released, so calling this again does no
    // harm.
    if (sequence.running && sequence.running->started) {
        sequence.running->release();
        sequence.running->started = 0;
    }
    sequence.running = nullptr;
    waiting = WaitingScenes{};
}

uint32_t show_frame() { return published_frame.load(std::memory_order_relaxed); }
int show_position() { return published_position.load(std::memory_order_relaxed); }

void start_scene(int scene) {
    sequence.scene = static_cast<int8_t>(scene);
    restart_scene_time();
}

int current_scene() { return sequence.scene; }
uint32_t scene_elapsed() { return ticks_between(sequence.scene_start, scene_ticks()); }

void set_scene_table(const SceneTick (&table)[kSceneCount]) { sequence.table = table; }

void run_scene_tick() {
    published_frame.store(position_first_frame(sequence.position) + scene_elapsed(), std::memory_order_relaxed);
    // Read as an unsigned byte, -1 becomes 255, so one comparison covers negative scene numbers
    // too.
    if (sequence.table && static_cast<uint8_t>(sequence.scene) < kSceneCount) sequence.table[sequence.scene]();
}

void scene_finished() {
    if (sequence.finished_hook) sequence.finished_hook(sequence.scene);
}

void set_scene_finished_hook(void (*hook)(int scene)) { sequence.finished_hook = hook; }

void advance_sequence(int) {
    int32_t p = sequence.position + 1;
    if (p >= kShowPositions) {
        if (sequence.cycle_end == CycleEnd::end_show) {
            // The position and scene stay as they were; the main loop leaves when it next polls
            // the flag.
            quit_requested.store(1);
            return;
        }
        p = 0;
        note_cycle_restart();
    }
    sequence.position = p;
    published_position.store(p);
    start_scene(scene_at(p));
}

// The first call blacks the screen and the later ones only wait. pause_started is cleared before
// scene_finished so that the next cycle opens the scene again.
void scene00_tick() {
    const uint32_t now = scene_ticks();
    if (waiting.pause_started) {
        if (ticks_between(sequence.scene_start, now) < scene_length(0)) return;
        waiting.pause_started = 0;
        scene_finished();
        return;
    }
    waiting.pause_started = 1;
    sequence.scene_start = now;
    show_black();
    if (!waiting.preloaded) {
        waiting.preloaded = 1;
        for (const char* name : sound_files) preload_sound(name);
        // The pause is counted from the end of loading, so slow files do not shorten it. Later
        // cycles skip both the loading and this restart.
        restart_scene_time();
    }
}

void scene13_tick() {
    const uint32_t now = scene_ticks();
    if (waiting.interlude_started) {
        if (ticks_between(sequence.scene_start, now) < scene_length(13)) return;
        waiting.interlude_started = 0;
        scene_finished();
        return;
    }
    waiting.interlude_started = 1;
    sequence.scene_start = now;
    show_black();
    music_load("audios\\abysse.s3m");
    music_fade_out(0);
    music_fade_in(3000);
    music_start();
    // As in scene00_tick, the wait begins once the loading is done, here in every cycle because
    // the music is loaded each time.
    restart_scene_time();
}
