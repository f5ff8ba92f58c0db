// The host entry: takes the host's options out of the command line, builds
// the virtual PC and a front end, runs the show on the machine's CPU thread
// with its own arguments and returns the show's exit code.
#include <cstdio>

#include "platform/audio_out.h"
#include "platform/front_end.h"
#include "platform/host_options.h"
#include "platform/machine.h"
#include "scenes/scenes.h"
#include "shell/entry.h"
#include "shell/loop_stats.h"
#include "video/glyph_tables.h"

namespace {

void print_stats() {
    const LoopStats loop = loop_stats();
    const MachineStats machine = machine_stats();
    if (loop.retrace_period != 0) {
        std::fprintf(stderr, "amour: frame clock: locked to the retrace, %u counts\n", loop.retrace_period);
    } else {
        std::fprintf(stderr, "amour: frame clock: plain 70 Hz timer (the retrace was not measured)\n");
    }
    std::fprintf(stderr, "amour: ticks counted: %u\n", loop.ticks);
    std::fprintf(stderr, "amour: missed retraces: %u\n", loop.missed_retraces);
    std::fprintf(stderr, "amour: frames presented: %u\n", loop.frames_presented);
    std::fprintf(stderr, "amour: main-loop passes: %u, slowest %.3f ms, median %.3f ms\n", loop.passes,
                 loop.slowest_pass_ms, loop.median_pass_ms);
    std::fprintf(stderr, "amour: machine: %llu retraces, %llu halts, %llu idle calls, %llu interrupts\n",
                 static_cast<unsigned long long>(machine.retraces),
                 static_cast<unsigned long long>(machine.halts),
                 static_cast<unsigned long long>(machine.idle_calls),
                 static_cast<unsigned long long>(machine.interrupts));
    const HostSoundStats sound = host_sound_stats();
    if (sound.open) {
        std::fprintf(stderr, "amour: host sound: %llu gaps, %llu samples dropped\n",
                     static_cast<unsigned long long>(sound.gaps), static_cast<unsigned long long>(sound.dropped));
    }
    if (loop.cycles_restarted > 0) {
        std::fprintf(stderr, "amour: heap in use when cycle 2 began: %llu bytes, when cycle %u began: %llu bytes\n",
                     static_cast<unsigned long long>(loop.heap_second_cycle), loop.cycles_restarted + 1,
                     static_cast<unsigned long long>(loop.heap_latest_cycle));
    }
    if (machine.host_pauses > 0) {
        std::fprintf(stderr, "amour: host pauses taken out of machine time: %llu, %.3f ms in all\n",
                     static_cast<unsigned long long>(machine.host_pauses),
                     static_cast<double>(machine.host_paused_ns) / 1e6);
    }
}

}  // namespace

int main(int argc, char** argv) {
    install_escape_signals();
    HostOptions options = parse_host_options(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "amour: %s\nTry 'amour --help' for more information.\n", options.error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(host_usage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("amour %s\n", AMOUR_VERSION);
        return 0;
    }

    bool windowed = false;
    if (!options.headless) {
        windowed = display_announced() && window_open();
        if (!windowed) std::fputs("amour: no display, running headless\n", stderr);
    }

    MachineConfig config;
    config.clock = options.clock_given ? options.clock : (windowed ? ClockKind::real : ClockKind::virtual_time);
    config.sound_card = !options.no_sound_card;
    config.host_audio = windowed && config.clock == ClockKind::real;
    config.audio_out_path = options.audio_out;
    config.rom_font_8x8 = glyphs_8x8;
    config.scan_out = windowed;

    machine_start(config);
    set_scene_table(scene_tick_table);
    const int show_argc = static_cast<int>(options.show_args.size()) - 1;
    machine_launch(demo_main, show_argc, options.show_args.data());
    if (windowed) {
        window_run();
    } else {
        headless_run();
    }
    const int code = machine_join();
    if (options.stats) print_stats();
    machine_stop();
    if (windowed) window_close();
    return code;
}
