// The entry: command line, start-up in a fixed order, the main loop in play or
// record mode, the teardown in reverse order and the French report.
#include "shell/entry.h"

#include <cstdarg>
#include <cstdio>

#include "audio/audio_engine.h"
#include "clock/frame_clock.h"
#include "clock/show_end.h"
#include "pc/pc.h"
#include "recorder/encoder_pool.h"
#include "recorder/recorder.h"
#include "shell/loop_stats.h"
#include "shell/sequencer.h"
#include "video/frame_buffer.h"
#include "video/palette.h"

namespace {

struct StartPoint {
    uint32_t frame = 0;
    void (*reached)() = nullptr;
};

StartPoint start_point;
constexpr uint32_t kNoJump = 0xFFFFFFFFu;
std::atomic<uint32_t> jump_target{kNoJump};

const char* const report_messages[5] = {
    "termine",
    "impossible de creer le fichier",
    "memoire insuffisante",
    "erreur d'ecriture (disque plein ?)",
    "limite de 2 Go atteinte, fichier ferme",
};

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool option_is(const char* arg, const char* option) {
    while (*arg && *option) {
        if (fold(*arg) != *option) return false;
        ++arg;
        ++option;
    }
    return *arg == 0 && *option == 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits; a value beyond `cap` stays at cap + 1, so that a
// long run of digits cannot wrap round to a small number.
uint64_t read_digits(const char*& p, uint64_t cap) {
    uint64_t v = 0;
    while (is_digit(*p)) {
        v = v * 10u + static_cast<uint64_t>(*p++ - '0');
        if (v > cap) v = cap + 1;
    }
    return v;
}

const char* const show_options[] = {"/REC", "/FAST", "/TIME", "/FADE", "/NOIDLE"};

bool is_show_option(const char* arg) {
    for (const char* option : show_options) {
        if (option_is(arg, option)) return true;
    }
    return false;
}

// After /REC, a word is the file name unless it is one of the show's own
// options: an absolute path begins with '/' too.
bool names_record_file(const char* arg) { return arg[0] != '/' || !is_show_option(arg); }

using NoteHook = void (*)(const char* text);

[[gnu::format(printf, 2, 3)]] void note(NoteHook hook, const char* format, ...) {
    if (!hook) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    hook(text);
}

// Reads the value of /TIME or /FADE and says what became of a doubtful one.
uint32_t read_time_option(const char* option, const char* value, NoteHook hook) {
    const TimeReading t = read_time(value);
    switch (t.kind) {
    case TimeKind::well_formed:
        break;
    case TimeKind::malformed:
        note(hook, "%s %s: not a time (seconds or m:ss), %s", option, value,
             option_is(option, "/FADE") ? "no fade" : "ignored");
        break;
    case TimeKind::seconds_over_59:
        note(hook, "%s %s: more than 59 seconds after the colon, read as %lu s", option, value,
             static_cast<unsigned long>(t.seconds));
        break;
    case TimeKind::too_long:
        note(hook, "%s %s: too long to count in frames, cut to %lu s", option, value,
             static_cast<unsigned long>(t.seconds));
        break;
    }
    return t.seconds;
}

// From power-on to the start frame as a recording runs, one tick of the
// scene clock a pass, with the sound mixed and dropped; nothing is written.
void run_to_start_frame() {
    const uint64_t began = host_monotonic_ns();
    uint32_t frame = 0;
    for (; frame < start_point.frame; ++frame) {
        if (poll_shared_word(quit_requested)) break;
        run_scene_tick();
        skip_block(kSamplesPerFrame);
        advance_scene_clock();
    }
    note_fast_run(frame, host_monotonic_ns() - began);
}

RecorderError start_recording(const CommandLine& cl) {
    if (cl.time_limit > 0) recorder_set_limits(cl.time_limit * kTicksPerSecond, cl.fade_length * kTicksPerSecond);
    const RecorderError status = recorder_start(cl.record_file, cl.record_flags);
    if (status != recorder_ok) quit_requested.store(1);
    return status;
}

// One pass a tick: the current scene, then in a recording the recorder's
// frame, in play the sound and the wait for the next tick.
void run_main_loop(bool recording) {
    for (;;) {
        if (poll_shared_word(quit_requested)) break;
        note_pass_begin();
        const uint32_t seen = current_tick();
        run_scene_tick();
        if (recording) {
            recorder_step();
            note_pass_end();
            continue;
        }
        audio_pump();
        note_pass_end();
        if (poll_shared_word(quit_requested)) continue;
        if (current_tick() != seen) continue;
        wait_tick_change(current_tick());
    }
}

}  // namespace

TimeReading read_time(const char* text) {
    const char* p = text;
    bool any_digit = is_digit(*p);
    uint64_t a = read_digits(p, kLongestTime);
    bool over_59 = false;
    if (*p == ':') {
        ++p;
        any_digit = any_digit || is_digit(*p);
        const uint64_t b = read_digits(p, kLongestTime);
        over_59 = b > 59;
        a = a * 60u + b;
    }
    if (*p || !any_digit) return TimeReading{0, TimeKind::malformed};
    if (a > kLongestTime) return TimeReading{kLongestTime, TimeKind::too_long};
    return TimeReading{static_cast<uint32_t>(a), over_59 ? TimeKind::seconds_over_59 : TimeKind::well_formed};
}

uint32_t parse_time(const char* text) { return read_time(text).seconds; }

CommandLine parse_command_line(int argc, char** argv, void (*notes)(const char* text)) {
    CommandLine cl;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool has_next = i + 1 < argc;
        if (option_is(arg, "/REC")) {
            cl.record = 1;
            if (has_next && names_record_file(argv[i + 1])) cl.record_file = argv[++i];
        } else if (option_is(arg, "/FAST")) {
            cl.record_flags |= kRecordFast;
        } else if (option_is(arg, "/TIME") && has_next) {
            cl.time_limit = read_time_option(arg, argv[i + 1], notes);
            ++i;
        } else if (option_is(arg, "/FADE") && has_next) {
            cl.fade_length = read_time_option(arg, argv[i + 1], notes);
            ++i;
        } else if (option_is(arg, "/NOIDLE")) {
            cl.idle = 0;
        } else if (option_is(arg, "/TIME") || option_is(arg, "/FADE")) {
            note(notes, "%s without a time, ignored", arg);
        } else {
            note(notes, "%s: not an option, ignored (see amour --help)", arg);
        }
    }
    return cl;
}

void format_frame_report(char* out, unsigned long size, uint32_t n) {
    std::snprintf(out, size, "%lu images, %lu,%02lu s\n", static_cast<unsigned long>(n),
                  static_cast<unsigned long>(n / kTicksPerSecond),
                  static_cast<unsigned long>((n % kTicksPerSecond) * 100u / kTicksPerSecond));
}

void set_start_frame(uint32_t frame, void (*reached)()) { start_point = StartPoint{frame, reached}; }

void request_jump(uint32_t frame) {
    jump_target.store(frame);
    quit_requested.store(1);
}

bool take_jump(uint32_t* frame) {
    const uint32_t target = jump_target.exchange(kNoJump);
    if (target == kNoJump) return false;
    *frame = target;
    return true;
}

void shutdown_demo() {
    set_shutdown_sequence(nullptr);
    end_sequence();
    recorder_finish();
    audio_shutdown();
    set_pre_present_hook(nullptr);
    set_frame_hook(nullptr);
    remove_keyboard_handler();
    stop_frame_clock();
    bios_set_video_mode(3);
    free_frame_buffer();
}

int demo_main(int argc, char** argv) {
    quit_requested.store(0);
    const CommandLine cl = parse_command_line(argc, argv);
    if (!cl.idle) set_idle_enabled(0);
    const bool recording = cl.record != 0;

    if (!alloc_frame_buffer()) return 1;
    bios_set_video_mode(0x13);
    Palette dac;
    read_dac_palette(dac);
    start_frame_clock();
    set_frame_hook(flush_pending_palette);
    install_keyboard_handler();
    if (recording) {
        audio_start_record();
    } else {
        audio_start();
    }
    set_pre_present_hook(audio_pump);
    // From here on a module that cannot go on ends the show through the same
    // teardown as the normal end, the recording included.
    set_shutdown_sequence(shutdown_demo);

    const bool fast_run = start_point.frame > 0;
    int start_status = 0;
    if (recording && !fast_run) start_status = start_recording(cl);
    if (fast_run) {
        freeze_scene_clock(1);
        audio_hold_pump(true);
    }
    // A whole-show recording is one cycle; play and a timed recording loop.
    start_sequence(recording && cl.time_limit == 0 ? CycleEnd::end_show : CycleEnd::loop);
    if (fast_run) {
        run_to_start_frame();
        thaw_scene_clock();
        audio_hold_pump(false);
        if (start_point.reached) start_point.reached();
        if (recording && !poll_shared_word(quit_requested)) start_status = start_recording(cl);
    }

    run_main_loop(recording);

    const unsigned long underruns = audio_underruns();
    shutdown_demo();
    // A jump ends this run quietly: the host starts the show again.
    if (jump_target.load() != kNoJump) return 0;
    const uint32_t frames = recorded_frames();
    int status = start_status != 0 ? start_status : static_cast<int>(recorder_error());
    if (!recording) {
        std::printf("Trous de son (sous-alimentations) : %lu\n", underruns);
        std::fflush(stdout);
        return 0;
    }
    if (status < 0 || status > 4) status = 3;
    std::printf("Enregistrement %s : %s\n", cl.record_file, report_messages[status]);
    char line[64];
    format_frame_report(line, sizeof line, frames);
    std::fputs(line, stdout);
    std::fflush(stdout);
    return status != 0 ? 1 : 0;
}
