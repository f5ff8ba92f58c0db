// The host entry: takes the host's options out of the command line, builds
// the virtual PC and a front end, runs the show on the machine's CPU thread
// with its own arguments and returns the show's exit code.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "gentle/gentle.h"
#include "host/app_icon.h"
#include "host/audio_out.h"
#include "host/front_end.h"
#include "host/host_options.h"
#include "pc/blaster.h"
#include "pc/machine.h"
#include "pc/sb16.h"
#include "recorder/recording_settings.h"
#include "scenes/scenes.h"
#include "shell/entry.h"
#include "shell/loop_stats.h"
#include "shell/show.h"
#include "video/glyph_tables.h"

namespace {

// --gentle in a recording: the pictures of the file through the limiter.
void limit_recorded_picture(uint32_t* pixels) {
    static GentleLimiter limiter(320 * 200);
    limiter.limit(pixels);
}

bool show_records = false;  // the show's own options asked for a recording

// The timer's input clock and the plain 70 Hz timer's divisor, to turn
// ticks into seconds.
constexpr double kTimerHz = 1193182.0;
constexpr double kPlainTimerCounts = 17045.0;

void print_stats() {
    const LoopStats loop = loop_stats();
    const MachineStats machine = machine_stats();
    if (loop.retrace_period != 0) {
        std::fprintf(stderr, "amour: frame clock: locked to the retrace, %u counts\n", loop.retrace_period);
    } else {
        std::fprintf(stderr, "amour: frame clock: plain 70 Hz timer (the retrace was not measured)\n");
    }
    std::fprintf(stderr, "amour: ticks counted: %u\n", loop.ticks);
    if (loop.host_ns_since_first_pass > 0) {
        const double counts = loop.retrace_period != 0 ? loop.retrace_period : kPlainTimerCounts;
        const double show_s = loop.ticks_since_first_pass * counts / kTimerHz;
        const double wall_s = static_cast<double>(loop.host_ns_since_first_pass) / 1e9;
        std::fprintf(stderr, "amour: show time %.3f s in %.3f s of wall time (%+.2f %%)\n", show_s, wall_s,
                     (show_s / wall_s - 1.0) * 100.0);
    }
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
        std::fprintf(stderr, "amour: host sound: %llu gaps (%llu samples invented), %llu samples dropped\n",
                     static_cast<unsigned long long>(sound.gaps), static_cast<unsigned long long>(sound.invented),
                     static_cast<unsigned long long>(sound.dropped));
    }
    if (loop.cycles_restarted == 1) {
        std::fprintf(stderr, "amour: heap in use when cycle 2 began: %llu bytes\n",
                     static_cast<unsigned long long>(loop.heap_second_cycle));
    } else if (loop.cycles_restarted > 1) {
        std::fprintf(stderr, "amour: heap in use when cycle 2 began: %llu bytes, when cycle %u began: %llu bytes\n",
                     static_cast<unsigned long long>(loop.heap_second_cycle), loop.cycles_restarted + 1,
                     static_cast<unsigned long long>(loop.heap_latest_cycle));
    }
    if (show_records) {
        const uint32_t jobs = recording_jobs();
        std::fprintf(stderr, "amour: encoder threads: %u%s\n", jobs, jobs == 1 ? " (the show's own)" : "");
    }
    std::fprintf(stderr, "amour: machine time: %.3f s\n", static_cast<double>(machine.now) / 1e12);
    if (loop.fast_run_frames > 0) {
        std::fprintf(stderr, "amour: fast run to frame %u: %.1f ms\n", loop.fast_run_frames, loop.fast_run_ms);
    }
    if (machine.viewer_pauses > 0) {
        std::fprintf(stderr, "amour: paused by the viewer: %llu times, %.3f s in all (machine time stood still)\n",
                     static_cast<unsigned long long>(machine.viewer_pauses),
                     static_cast<double>(machine.viewer_paused_ns) / 1e9);
    }
    if (machine.host_pauses > 0) {
        std::fprintf(stderr, "amour: host pauses taken out of machine time: %llu, %.3f ms in all\n",
                     static_cast<unsigned long long>(machine.host_pauses),
                     static_cast<double>(machine.host_paused_ns) / 1e6);
    }
}

// --scenes: the show's description, one line a position of a cycle.
void print_scene_table() {
    std::printf("# position\tscene\tfirst frame\tticks\tname\ttitle\n");
    for (int p = 0; p < kShowPositions; ++p) {
        const SceneDescription& scene = scene_description(scene_at(p));
        std::printf("%d\t%d\t%u\t%u\t%s\t%s\n", p, scene.number, position_first_frame(p), scene.length, scene.name,
                    scene.title);
    }
    std::printf("# %u frames a cycle, %u a second\n", kShowFrames, kTicksPerSecond);
}

// The frame --start names: a scene's first frame in the cycle (where it
// first plays), or the frame of a time; false, with the reason, for a scene
// the show does not have or a frame past its end.
bool start_frame_of(const StartPoint& start, uint32_t* frame, std::string* why) {
    if (start.kind == StartPoint::Kind::scene) {
        for (int p = 0; p < kShowPositions; ++p) {
            if (scene_at(p) != static_cast<int>(start.value)) continue;
            *frame = position_first_frame(p);
            return true;
        }
        *why = "--start=scene:" + std::to_string(start.value) + ": the show's scenes are 0 to " +
               std::to_string(kSceneCount - 1) + " (see --scenes)";
        return false;
    }
    if (start.value >= kShowFrames) {
        char text[160];
        std::snprintf(text, sizeof text, "--start: frame %u is past the end of the show (its last frame is %u, at %u.%02u s)",
                      start.value, kShowFrames - 1, (kShowFrames - 1) / kTicksPerSecond,
                      (kShowFrames - 1) % kTicksPerSecond * 100 / kTicksPerSecond);
        *why = text;
        return false;
    }
    *frame = start.value;
    return true;
}

// A standard descriptor closed at start is given /dev/null, so that no file
// the program opens (the recording, the sound file, the display connection)
// takes its number and receives what was meant for it. Returns whether it
// was closed.
bool reserve_if_closed(int fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
    }
    return true;
}

bool stdout_closed = false;

// The exit code once everything meant for standard output has been written:
// a report (or help) that could not be written, or messages that standard
// error lost, make it 1.
int with_output_written(int code) {
    const bool flushed = std::fflush(stdout) == 0;
    if (stdout_closed || !flushed || std::ferror(stdout)) {
        std::fputs(stdout_closed ? "amour: standard output is closed: what it was given is lost\n"
                                 : "amour: cannot write to standard output: what it was given is lost\n",
                   stderr);
        return code != 0 ? code : 1;
    }
    if (std::ferror(stderr)) return code != 0 ? code : 1;
    return code;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "amour: %s\nTry 'amour --help' for more information.\n", message.c_str());
    return 2;
}

void print_note(const char* text) { std::fprintf(stderr, "amour: %s\n", text); }

HostOptions options;
// Where the card's output goes; they outlive the machine.
std::unique_ptr<WavFileOut> wav_out;
std::unique_ptr<HostAudioOut> host_audio;

// What the machine found left wrong when it powered off, or that nothing was.
void print_power_off_audit() {
    const std::vector<std::string> faults = machine_power_off_audit();
    if (faults.empty()) std::fputs("amour: power-off: the machine is as the BIOS left it\n", stderr);
    for (const std::string& fault : faults) std::fprintf(stderr, "amour: power-off: %s\n", fault.c_str());
}

// Whether two paths name one file: the same file when both exist, the same
// name in the same folder when neither does yet.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    const bool a_there = stat(a.c_str(), &sa) == 0;
    const bool b_there = stat(b.c_str(), &sb) == 0;
    if (a_there || b_there) return a_there && b_there && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    auto where = [](const std::string& path) {
        const size_t slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        char resolved[PATH_MAX];
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        return (realpath(dir.c_str(), resolved) ? std::string(resolved) : dir) + "/" + name;
    };
    return where(a) == where(b);
}

// The recording's file as the host names it (the show's DOS name with
// slashes).
std::string recording_path(const CommandLine& show) {
    std::string path(show.record_file);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// Opens --audio-out; a usage error (already worded) when it cannot be
// written. Standard output given as --audio-out carries the sound alone:
// the report goes to standard error.
std::string open_audio_out(const CommandLine& show) {
    if (show.record && same_file(options.audio_out, recording_path(show))) {
        return "--audio-out " + options.audio_out + ": the recording's own file";
    }
    wav_out = std::make_unique<WavFileOut>(options.audio_out);
    if (!wav_out->is_open()) {
        const WavFileStatus status = wav_file_status();
        return "--audio-out " + options.audio_out + ": " +
               (status.refused ? std::string(status.refused)
                               : "cannot create it: " + std::string(std::strerror(status.open_error)));
    }
    if (wav_out->same_output_as(STDOUT_FILENO)) dup2(STDERR_FILENO, STDOUT_FILENO);
    return "";
}

// Closes the sound outputs once the machine has stopped.
void close_sound_outputs() {
    host_audio.reset();
    wav_out.reset();
}

// After the show: its exit code, made 1 by a sound file that failed.
int end_show() {
    int code = machine_join();
    if (options.stats) print_stats();
    machine_stop();
    if (options.stats) print_power_off_audit();
    close_sound_outputs();
    const WavFileStatus wav = wav_file_status();
    if (!options.audio_out.empty() && wav.write_error != 0) {
        std::fprintf(stderr, "amour: --audio-out %s: write error: %s\n", options.audio_out.c_str(),
                     std::strerror(wav.write_error));
        if (code == 0) code = 1;
    }
    return code;
}

// Starts the machine and the show on the machine's threads; false, said on
// standard error, when the host lets the program start no more threads (a
// process limit, ulimit -u).
bool start_show(const MachineConfig& config, int argc, char** argv) {
    try {
        machine_start(config);
        set_scene_table(scene_tick_table);
        machine_launch(demo_main, argc, argv);
        return true;
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "amour: cannot start the show's threads: %s (the host's limit on processes, ulimit -u)\n",
                     e.code().message().c_str());
        machine_stop();
        close_sound_outputs();
        return false;
    }
}

// The window's display or the window itself is gone (the front end has said
// which): the show ends as on Esc (a recording is completed) and the program
// exits without touching the window again. Esc is pressed until the show
// ends, since one pressed before the show listens to its keyboard is lost.
void end_without_display() {
    const timespec pause = {0, 10'000'000};
    while (!machine_finished()) {
        machine_press_escape();
        nanosleep(&pause, nullptr);
    }
    std::exit(with_output_written(end_show()));
}

// ---- the viewer's keys -----------------------------------------------------

// The position the show is at, or is being run to by a jump.
std::atomic<int> jump_position{-1};

void show_pause(bool paused) {
    machine_set_paused(paused);
    if (host_audio) host_audio->set_paused(paused);
    front_end_set_title(paused ? "amour (paused)" : "amour");
}

// Space pauses and resumes; Page Down, Page Up and Home start the show again
// at the next position's first frame, the previous one's, the beginning (a
// recording goes on as it is). Each jump counts from the position the show
// is at or the one it is being run to.
// Starts the show again at a position's first frame (a recording goes on as
// it is).
void go_to_position(int position) {
    if (show_records || position < 0 || position >= kShowPositions) return;
    jump_position.store(position);
    show_pause(false);
    request_jump(position_first_frame(position));
}

void on_viewer_key(ViewerKey key) {
    if (key == ViewerKey::pause) {
        show_pause(!machine_paused());
        return;
    }
    const int at = machine_in_fast_run() && jump_position.load() >= 0 ? jump_position.load() : show_position();
    int to = 0;
    if (key == ViewerKey::next_scene) to = at + 1 < kShowPositions ? at + 1 : 0;
    if (key == ViewerKey::previous_scene) to = at > 0 ? at - 1 : 0;
    go_to_position(to);
}

// The positions of a cycle as the front ends list them.
const std::array<ShownPosition, kShowPositions> shown_positions = [] {
    std::array<ShownPosition, kShowPositions> positions{};
    for (int p = 0; p < kShowPositions; ++p) {
        const SceneDescription& scene = scene_description(scene_at(p));
        positions[p] = ShownPosition{scene.number, scene.name, position_first_frame(p), scene.length + 1};
    }
    return positions;
}();

// The figures a front end may show while the show runs.
std::string live_figures() {
    const LoopStats loop = loop_stats();
    std::string text = loop.retrace_period != 0
                           ? "frame clock locked to the retrace (" + std::to_string(loop.retrace_period) + " counts)"
                           : std::string("frame clock on the plain 70 Hz timer");
    text += ", " + std::to_string(loop.frames_presented) + " frames, " + std::to_string(loop.missed_retraces) +
            " missed retraces";
    return text;
}

// A BLASTER that names no card the virtual PC can present leaves the show
// silent; say so, with what was read and what would do.
void warn_about_blaster() {
    const char* blaster = std::getenv("BLASTER");
    CardResources card;
    if (blaster && !card_resources_from(blaster, &card)) {
        std::fprintf(stderr, "amour: BLASTER=\"%s\": no sound card there (expected e.g. %s); the show runs silent\n",
                     blaster, kBlasterExample);
    }
}

// --help, --version and --scenes: prints what was asked and says so.
bool answer_information_option() {
    if (options.help) {
        std::fputs(host_usage(), stdout);
    } else if (options.version) {
        std::printf("amour %s\n"
                    "Copyright (c) 2026 the amour authors\n"
                    "MIT licence: the program, its sounds and fonts may be used, copied, changed\n"
                    "and passed on freely, without warranty.\n",
                    AMOUR_VERSION);
    } else if (options.scenes) {
        print_scene_table();
    } else {
        return false;
    }
    return true;
}

// The machine the host options ask for: the window's real clock unless a
// clock is given.
MachineConfig machine_config(bool windowed) {
    MachineConfig config;
    config.clock = options.clock_given ? options.clock : (windowed ? ClockKind::real : ClockKind::virtual_time);
    config.sound_card = !options.no_sound_card;
    config.rom_font_8x8 = glyphs_8x8;
    config.scan_out = windowed;
    config.hardware = options.hardware;
    config.quit_at = options.quit_after;
    return config;
}

}  // namespace

int main(int argc, char** argv) {
    install_escape_signals();
    reserve_if_closed(STDIN_FILENO);
    stdout_closed = reserve_if_closed(STDOUT_FILENO);
    reserve_if_closed(STDERR_FILENO);
    options = parse_host_options(argc, argv);
    if (!options.error.empty()) return usage_error(options.error);
    if (answer_information_option()) return with_output_written(0);

    uint32_t start_frame = 0;
    std::string start_refused;
    if (!start_frame_of(options.start, &start_frame, &start_refused)) return usage_error(start_refused);

    set_recording_jobs(options.jobs != 0 ? options.jobs : processors_available());
    set_progress_line_wanted(stderr_is_terminal());
    if (options.gentle) {
        set_recorded_picture_filter(limit_recorded_picture);
        set_window_gentle(true);
    }
    const int show_argc = static_cast<int>(options.show_args.size()) - 1;
    const CommandLine show = parse_command_line(show_argc, options.show_args.data(), print_note);
    show_records = show.record != 0;

    bool windowed = false;
    if (!options.headless) {
        set_window_icon(app_icon());
        std::string why;
        windowed = window_open(options.fullscreen, &why);
        if (!windowed && !show.record) {
            std::fprintf(stderr, "amour: %s: record with /REC [file], or play without a window with --headless\n",
                         why.c_str());
            return 2;
        }
        // Without any display a recording is what was asked; a display
        // that fails is worth a word.
        if (!windowed && display_announced()) std::fprintf(stderr, "amour: %s: recording without a window\n", why.c_str());
    }

    MachineConfig config = machine_config(windowed);

    front_end_show_figures(live_figures);
    if (config.sound_card) warn_about_blaster();
    if (!options.audio_out.empty()) {
        const std::string refused = open_audio_out(show);
        if (!refused.empty()) {
            if (windowed) window_close();
            // A file that cannot be had is no usage error: no word of --help.
            std::fprintf(stderr, "amour: %s\n", refused.c_str());
            return 2;
        }
        config.audio_outputs.push_back(wav_out.get());
    }
    if (windowed && config.clock == ClockKind::real) {
        host_audio = std::make_unique<HostAudioOut>();
        if (host_audio->is_open()) {
            config.audio_outputs.push_back(host_audio.get());
            config.card_flush_samples = HostAudioOut::kCardFlush;
        }
    }
    front_end_on_viewer_key(on_viewer_key);
    front_end_on_go_to(go_to_position);
    front_end_describe_show(shown_positions.data(), kShowPositions, show_frame);
    // A jump ends the show's run and starts it again from power-on, the
    // window holding its picture meanwhile.
    for (;;) {
        config.fast_run = start_frame > 0;
        set_start_frame(start_frame, machine_end_fast_run);
        if (!start_show(config, show_argc, options.show_args.data())) {
            if (windowed) window_close();
            return with_output_written(1);
        }
        if (windowed) {
            window_run(end_without_display);
        } else {
            headless_run();
        }
        if (!take_jump(&start_frame)) break;
        machine_join();
        machine_stop();
    }
    const int code = end_show();
    if (windowed) window_close();
    return with_output_written(code);
}
