/*
 * Models the display adapter from machine time: retraces, status bits, the DAC and the conversion
 * of mode 13h memory to RGB. Nothing is stepped line by line. vga_advance moves the retrace
 * schedule up to the present and the status port is worked out from the last start, so the advance
 * has to come before a read at the same moment. Ports, mode sets and the schedule share one state
 * object, which the test entry points reach under a BusSession. A picture takes two steps: copy
 * the registers, then convert video memory with that copy.
 */
#include "platform/vga.h"

#include <cstring>
#include <vector>

#include "platform/machine.h"
#include "platform/machine_internal.h"
#include "platform/timebase.h"

namespace {

constexpr uint32_t kVideoBase = 0xA0000;
constexpr uint32_t kTextBase = 0xB8000;
constexpr uint32_t kVideoBytes = 0x10000;
constexpr uint32_t kTextBytes = 0x8000;

// Retrace starts: nominally anchor + dot_time(anchor_dots + n * kFrameDots);
// a scripted interval re-anchors the nominal run at the start it produced.
struct RetraceSchedule {
    MachineTime anchor = 0;
    uint64_t anchor_dots = kRetraceLine * kLineDots;
    uint64_t n = 0;
    MachineTime next_start = 0;
    MachineTime last_start = 0;
    bool has_last = false;
    uint64_t count = 0;
    std::vector<uint32_t> script;
    size_t script_pos = 0;
    bool suppressed = false;
};

struct Vga {
    uint8_t mode = 3;
    uint8_t dac[768] = {};
    uint8_t pel_mask = 0xFF;
    uint8_t write_index = 0;
    uint8_t write_component = 0;
    uint8_t read_index = 0;
    uint8_t read_component = 0;
    bool dac_reading = false;
    uint64_t dac_writes = 0;
    RetraceSchedule retrace;
};

Vga vga;

constexpr MachineTime kPulse = dot_time(kRetraceLines * kLineDots);
constexpr MachineTime kScanDelay = dot_time((kFrameLines - kRetraceLine) * kLineDots);

// Working from the anchor each time, rather than adding a rounded frame length to the previous
// start, keeps rounding errors from piling up.
MachineTime nominal_start(const RetraceSchedule& r) {
    return r.anchor + dot_time(r.anchor_dots + r.n * kFrameDots);
}

// Needs last_start to be the retrace that has just begun, since a scripted interval is measured
// from it. After the last scripted start n is 0 and the anchor is that start, so the next call
// gives n = 1, one nominal frame later.
void schedule_next(RetraceSchedule& r) {
    if (r.script_pos < r.script.size()) {
        const uint32_t counts = r.script[r.script_pos++];
        r.next_start = pit_tick_time(pit_ticks_at(r.last_start) + counts);
        r.anchor = r.next_start;
        r.anchor_dots = 0;
        r.n = 0;
        if (r.script_pos == r.script.size()) {
            r.script.clear();
            r.script_pos = 0;
        }
    } else {
        ++r.n;
        r.next_start = nominal_start(r);
    }
}

bool in_retrace(const RetraceSchedule& r, MachineTime now) {
    if (r.suppressed || !r.has_last) return false;
    MachineTime end = r.last_start + kPulse;
    // A scripted interval may be shorter than the pulse; the pulse then ends where the next one
    // starts.
    if (r.next_start < end) end = r.next_start;
    return now < end;
}

// Display-disable: outside the 640 x 400 active area of the frame.
bool in_blanking(const RetraceSchedule& r, MachineTime now) {
    const MachineTime ref = r.has_last ? r.last_start : 0;
    const uint64_t first_line = r.has_last ? kRetraceLine : 0;
    const uint64_t dots = dots_at(now - ref);
    const uint64_t line = (first_line + dots / kLineDots) % kFrameLines;
    return line >= 400 || dots % kLineDots >= 640;
}

uint8_t input_status(MachineTime now) {
    uint8_t v = 0;
    if (in_blanking(vga.retrace, now)) v |= 0x01;
    if (in_retrace(vga.retrace, now)) v |= 0x08;
    return v;
}

void write_dac_data(uint8_t value) {
    // The index is a byte, so the highest offset is 255 * 3 + 2 = 767. After blue of entry 255 it
    // wraps to entry 0.
    vga.dac[vga.write_index * 3 + vga.write_component] = value & 0x3F;
    if (++vga.write_component == 3) {
        vga.write_component = 0;
        ++vga.write_index;
    }
}

// Reading has a side effect: it steps through red, green and blue and then to the next entry,
// using a position separate from the one for writes.
uint8_t read_dac_data() {
    const uint8_t v = vga.dac[vga.read_index * 3 + vga.read_component];
    if (++vga.read_component == 3) {
        vga.read_component = 0;
        ++vga.read_index;
    }
    return v;
}

// Levels of the five steps of a hue ramp in the default palette, per
// brightness (high, medium, low) and saturation (full, half, low).
constexpr uint8_t kRampLevels[3][3][5] = {
    {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}},
    {{0, 7, 14, 21, 28}, {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}},
    {{0, 4, 8, 12, 16}, {8, 10, 12, 14, 16}, {11, 12, 13, 15, 16}},
};

// 24 hues around the wheel from blue through magenta, red, yellow, green and
// cyan, each component as an index into the five levels.
void hue_ramp(const uint8_t levels[5], uint8_t* out) {
    static constexpr uint8_t kSteps[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
    };
    for (int i = 0; i < 24; ++i) {
        // With the levels {0, 16, 31, 47, 63}, hue 1 has the steps {1, 0, 4} and becomes 16, 0,
        // 63.
        for (int c = 0; c < 3; ++c) out[i * 3 + c] = levels[kSteps[i][c]];
    }
}

}  // namespace

void vga_default_palette(uint8_t p[768]) {
    std::memset(p, 0, 768);
    for (int i = 0; i < 16; ++i) {  // the sixteen text colours
        // Colour 9 has the intensity and blue bits set: red and green are 0x15, and blue is 0x2A +
        // 0x15 = 0x3F, the 6-bit maximum.
        const uint8_t bright = (i & 8) ? 0x15 : 0;
        p[i * 3 + 0] = static_cast<uint8_t>(((i & 4) ? 0x2A : 0) + bright);
        p[i * 3 + 1] = static_cast<uint8_t>(((i & 2) ? 0x2A : 0) + bright);
        p[i * 3 + 2] = static_cast<uint8_t>(((i & 1) ? 0x2A : 0) + bright);
    }
    p[6 * 3 + 1] = 0x15;  // brown rather than dark yellow
    static constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) p[(16 + i) * 3 + c] = kGreys[i];
    }
    for (int b = 0; b < 3; ++b) {
        // Nine ramps of 24 entries fill 32..247. Medium brightness at full saturation (b = 1, s =
        // 0) starts at 32 + 3 * 24 = 104.
        for (int s = 0; s < 3; ++s) hue_ramp(kRampLevels[b][s], p + (32 + (b * 3 + s) * 24) * 3);
    }
    // entries 248..255 stay black
}

void vga_reset() {
    vga = Vga{};
    // The schedule starts with next_start at 0, which vga_advance would take for a retrace at
    // power-on.
    vga.retrace.next_start = nominal_start(vga.retrace);
    vga_default_palette(vga.dac);
}

bool vga_owns_port(uint16_t port) { return (port >= 0x3C6 && port <= 0x3C9) || port == 0x3DA; }

uint8_t vga_read(uint16_t port, MachineTime now) {
    switch (port) {
    case 0x3C6: return vga.pel_mask;
    case 0x3C7: return vga.dac_reading ? 3 : 0;
    case 0x3C8: return vga.write_index;
    case 0x3C9: return read_dac_data();
    default: return input_status(now);
    }
}

void vga_write(uint16_t port, uint8_t value, MachineTime now) {
    (void)now;
    switch (port) {
    case 0x3C6:
        vga.pel_mask = value;
        break;
    case 0x3C7:
        vga.read_index = value;
        vga.read_component = 0;
        vga.dac_reading = true;
        break;
    case 0x3C8:
        vga.write_index = value;
        vga.write_component = 0;
        vga.dac_reading = false;
        // Setting the write index counts as a DAC write too, so loading one entry adds 4: the
        // index and three components.
        ++vga.dac_writes;
        break;
    case 0x3C9:
        write_dac_data(value);
        ++vga.dac_writes;
        break;
    default:
        break;  // feature control: nothing to do
    }
}

void vga_advance(MachineTime now) {
    RetraceSchedule& r = vga.retrace;
    if (r.suppressed) return;
    // A late call goes through each missed start in turn, so the count and the script stay in step
    // with machine time.
    while (r.next_start <= now) {
        r.last_start = r.next_start;
        r.has_last = true;
        ++r.count;
        schedule_next(r);
    }
}

uint64_t vga_retrace_count() { return vga.retrace.count; }
bool vga_retraced() { return vga.retrace.has_last; }
MachineTime vga_last_retrace_start() { return vga.retrace.last_start; }
MachineTime vga_next_retrace_start() { return vga.retrace.suppressed ? kNever : vga.retrace.next_start; }
// The top of the picture that follows the last retrace, once the remaining lines of the frame have
// passed. Before the first retrace last_start is still 0, so check vga_retraced first.
MachineTime vga_display_start() { return vga.retrace.last_start + kScanDelay; }

void vga_script_intervals(const uint32_t* pit_counts, uint64_t n) {
    RetraceSchedule& r = vga.retrace;
    // Replaces what is left of an earlier script; n = 0 just drops it. The start already in
    // next_start keeps its time.
    r.script.assign(pit_counts, pit_counts + n);
    r.script_pos = 0;
}

void vga_suppress(bool suppressed, MachineTime now) {
    RetraceSchedule& r = vga.retrace;
    if (suppressed == r.suppressed) return;
    r.suppressed = suppressed;
    // next_start stood still during the suppression. Without a new anchor, vga_advance would
    // produce the missed retraces all at once.
    if (!suppressed) {
        r.anchor = now;
        r.anchor_dots = kFrameDots;
        r.n = 0;
        r.next_start = nominal_start(r);
    }
}

// Bit 7 of the mode asks for memory to be kept. Mode 13h also reloads the palette and the pixel
// mask, while text modes leave both as they are. Other modes change just the mode number and the
// DAC positions. The retrace schedule runs on, and the palette reload does not count as DAC
// writes.
void vga_set_mode(uint8_t mode, uint8_t* memory) {
    const bool keep_memory = (mode & 0x80) != 0;
    mode &= 0x7F;
    vga.mode = mode;
    if (mode == 0x13) {
        if (!keep_memory) std::memset(memory + kVideoBase, 0, kVideoBytes);
        vga_default_palette(vga.dac);
        vga.pel_mask = 0xFF;
    } else if (mode <= 3 || mode == 7) {
        if (!keep_memory) {
            for (uint32_t i = 0; i < kTextBytes; i += 2) {
                memory[kTextBase + i] = ' ';
                memory[kTextBase + i + 1] = 0x07;
            }
        }
    }
    vga.write_index = vga.read_index = 0;
    vga.write_component = vga.read_component = 0;
}

uint8_t vga_mode() { return vga.mode; }

void vga_dac_read_entry(int index, uint8_t rgb[3]) {
    // The mask keeps the offset inside the table: 256 reads entry 0 and -1 reads entry 255.
    std::memcpy(rgb, vga.dac + (index & 0xFF) * 3, 3);
}

uint64_t vga_dac_writes() { return vga.dac_writes; }

void vga_scan_state(ScanState* out) {
    out->mode = vga.mode;
    out->pel_mask = vga.pel_mask;
    std::memcpy(out->dac, vga.dac, sizeof out->dac);
}

void vga_scan_out(const ScanState& state, const uint8_t* video, uint8_t* rgb) {
    constexpr int kPixels = 320 * 200;
    if (state.mode != 0x13) {
        std::memset(rgb, 0, kPixels * 3);
        return;
    }
    uint8_t wide[768];
    for (int i = 0; i < 768; ++i) {
        const uint8_t v = state.dac[i] & 0x3F;
        // Repeating the top two bits at the bottom stretches 0..63 over the full 0..255: 63 gives
        // 252 + 3 = 255 and 21 gives 84 + 1 = 85. Doing this once per palette component saves
        // repeating it for 64000 pixels.
        wide[i] = static_cast<uint8_t>((v << 2) | (v >> 4));
    }
    for (int i = 0; i < kPixels; ++i) {
        // The pixel mask applies to the colour number before the lookup, so a mask of 0x0F shows
        // pixel 0x25 as entry 5.
        const uint8_t* c = wide + (video[i] & state.pel_mask) * 3;
        rgb[i * 3 + 0] = c[0];
        rgb[i * 3 + 1] = c[1];
        rgb[i * 3 + 2] = c[2];
    }
}

// ---- test seams ------------------------------------------------------------

void vga_script_retrace_intervals(const uint32_t* pit_counts, size_t n) {
    // Brings the devices up to the present first, so retraces already due still follow the old
    // schedule.
    BusSession session;
    vga_script_intervals(pit_counts, n);
}

void vga_suppress_retraces(bool suppressed) {
    BusSession session;
    vga_suppress(suppressed, session.now());
}

DacEntry vga_dac_entry(int index) {
    BusSession session;
    uint8_t rgb[3];
    vga_dac_read_entry(index, rgb);
    return DacEntry{rgb[0], rgb[1], rgb[2]};
}

uint64_t vga_dac_write_count() {
    BusSession session;
    return vga_dac_writes();
}
