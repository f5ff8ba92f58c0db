/*
 * Keeps the VGA's retrace timing, colour registers and picture conversion. Advancing the device
 * records the retrace starts that are due and schedules the next one, from a script of intervals
 * or at the nominal frame rate. Status reads work out retrace and blanking from the last recorded
 * start, so the schedule must be advanced to `now` first. Port writes and mode sets change the
 * palette, and a snapshot of that state plus video memory is enough to produce RGB.
 */
#include "pc/vga.h"

#include <cstring>
#include <vector>

#include "pc/timebase.h"

namespace {

constexpr uint32_t kVideoBase = 0xA0000;
constexpr uint32_t kTextBase = 0xB8000;
constexpr uint32_t kVideoBytes = 0x10000;
constexpr uint32_t kTextBytes = 0x8000;

constexpr MachineTime kPulse = dot_time(kRetraceLines * kLineDots);
constexpr MachineTime kScanDelay = dot_time((kFrameLines - kRetraceLine) * kLineDots);

template <typename Schedule>
MachineTime nominal_start(const Schedule& r) {
    // Converts the whole dot count since the anchor at once, so rounding does not add up from
    // frame to frame.
    return r.anchor + dot_time(r.anchor_dots + r.n * kFrameDots);
}

template <typename Schedule>
void schedule_next(Schedule& r) {
    if (r.script_pos < r.script.size()) {
        const uint32_t counts = r.script[r.script_pos++];
        // The interval is added in PIT ticks to the start just recorded, so last_start must
        // already be updated.
        r.next_start = pit_tick_time(pit_ticks_at(r.last_start) + counts);
        // With the anchor moved here and n back at 0, the first nominal start after the script
        // falls one frame, 359200 dots, after this one.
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

template <typename Schedule>
bool in_retrace(const Schedule& r, MachineTime now) {
    if (r.suppressed || !r.has_last) return false;
    MachineTime end = r.last_start + kPulse;
    // A scripted interval may be shorter than the pulse, which then ends when the next start is
    // due.
    if (r.next_start < end) end = r.next_start;
    return now < end;
}

// Display-disable: outside the 640 x 400 active area of the frame.
template <typename Schedule>
bool in_blanking(const Schedule& r, MachineTime now) {
    const MachineTime ref = r.has_last ? r.last_start : 0;
    const uint64_t first_line = r.has_last ? kRetraceLine : 0;
    const uint64_t dots = dots_at(now - ref);
    const uint64_t line = (first_line + dots / kLineDots) % kFrameLines;
    return line >= 400 || dots % kLineDots >= 640;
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
        for (int c = 0; c < 3; ++c) out[i * 3 + c] = levels[kSteps[i][c]];
    }
}

}  // namespace

void vga_default_palette(uint8_t p[768]) {
    std::memset(p, 0, 768);
    for (int i = 0; i < 16; ++i) {  // the sixteen text colours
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
        // Nine ramps of 24 colours follow each other from entry 32; the last one starts at 32 + 8
        // * 24 = 224 and ends at 247.
        for (int s = 0; s < 3; ++s) hue_ramp(kRampLevels[b][s], p + (32 + (b * 3 + s) * 24) * 3);
    }
    // entries 248..255 stay black
}

uint8_t Vga::input_status(MachineTime now) const {
    uint8_t v = 0;
    if (in_blanking(retrace_, now)) v |= 0x01;
    if (in_retrace(retrace_, now)) v |= 0x08;
    return v;
}

void Vga::write_dac_data(uint8_t value) {
    // The 8-bit index wraps from 255 to 0, so the offset never exceeds 255 * 3 + 2 = 767.
    dac_[write_index_ * 3 + write_component_] = value & 0x3F;
    if (++write_component_ == 3) {
        write_component_ = 0;
        ++write_index_;
    }
}

uint8_t Vga::read_dac_data() {
    const uint8_t v = dac_[read_index_ * 3 + read_component_];
    if (++read_component_ == 3) {
        read_component_ = 0;
        ++read_index_;
    }
    return v;
}

Vga::Vga() {
    retrace_.next_start = nominal_start(retrace_);
    vga_default_palette(dac_);
}

bool Vga::owns_port(uint16_t port) const { return (port >= 0x3C6 && port <= 0x3C9) || port == 0x3DA; }

uint8_t Vga::read(uint16_t port, MachineTime now) {
    switch (port) {
    case 0x3C6: return pel_mask_;
    case 0x3C7: return dac_reading_ ? 3 : 0;
    case 0x3C8: return write_index_;
    case 0x3C9: return read_dac_data();
    default: return input_status(now);
    }
}

void Vga::write(uint16_t port, uint8_t value, MachineTime) {
    switch (port) {
    case 0x3C6:
        pel_mask_ = value;
        break;
    case 0x3C7:
        read_index_ = value;
        read_component_ = 0;
        dac_reading_ = true;
        break;
    case 0x3C8:
        write_index_ = value;
        write_component_ = 0;
        dac_reading_ = false;
        // Selecting an index counts too, so setting one colour through 3C8h and 3C9h adds four to
        // the counter.
        ++dac_writes_;
        break;
    case 0x3C9:
        write_dac_data(value);
        ++dac_writes_;
        break;
    default:
        break;  // feature control: nothing to do
    }
}

void Vga::advance(MachineTime now) {
    RetraceSchedule& r = retrace_;
    if (r.suppressed) return;
    while (r.next_start <= now) {
        r.last_start = r.next_start;
        r.has_last = true;
        ++r.count;
        schedule_next(r);
    }
}

MachineTime Vga::next_retrace_start() const { return retrace_.suppressed ? kNever : retrace_.next_start; }
MachineTime Vga::display_start() const { return retrace_.last_start + kScanDelay; }

void Vga::script_intervals(const uint32_t* pit_counts, uint64_t n) {
    RetraceSchedule& r = retrace_;
    // Replaces what is left of an earlier script but not next_start, so the first count runs from
    // the start already scheduled.
    r.script.assign(pit_counts, pit_counts + n);
    r.script_pos = 0;
}

void Vga::suppress(bool suppressed, MachineTime now) {
    RetraceSchedule& r = retrace_;
    // A repeated call must not re-anchor, or it would push the next start further away each time.
    if (suppressed == r.suppressed) return;
    r.suppressed = suppressed;
    if (!suppressed) {
        r.anchor = now;
        r.anchor_dots = kFrameDots;
        r.n = 0;
        r.next_start = nominal_start(r);
    }
}

void Vga::set_mode(uint8_t mode, uint8_t* memory) {
    // Bit 7 is split off before the mode is compared: 93h selects 13h and keeps video memory, yet
    // still resets the palette and pel mask.
    const bool keep_memory = (mode & 0x80) != 0;
    mode &= 0x7F;
    mode_ = mode;
    if (mode == 0x13) {
        if (!keep_memory) std::memset(memory + kVideoBase, 0, kVideoBytes);
        vga_default_palette(dac_);
        pel_mask_ = 0xFF;
    } else if (mode <= 3 || mode == 7) {
        if (!keep_memory) {
            for (uint32_t i = 0; i < kTextBytes; i += 2) {
                memory[kTextBase + i] = ' ';
                memory[kTextBase + i + 1] = 0x07;
            }
        }
    }
    write_index_ = read_index_ = 0;
    write_component_ = read_component_ = 0;
}

void Vga::dac_entry(int index, uint8_t rgb[3]) const {
    std::memcpy(rgb, dac_ + (index & 0xFF) * 3, 3);
}

void Vga::scan_state(ScanState* out) const {
    out->mode = mode_;
    out->pel_mask = pel_mask_;
    std::memcpy(out->dac, dac_, sizeof out->dac);
}

void vga_shown_palette(const ScanState& state, uint8_t* shown) {
    if (state.mode != 0x13) {
        std::memset(shown, 0, 768);
        return;
    }
    for (int pixel = 0; pixel < 256; ++pixel) {
        for (int c = 0; c < 3; ++c) {
            // The mask applies to the pixel value, not the colour: with mask 0Fh, pixel 1Fh shows
            // entry 15.
            const uint8_t v = state.dac[(pixel & state.pel_mask) * 3 + c] & 0x3F;
            // Repeating the top two bits at the bottom stretches 0..63 to 0..255: 63 gives 252 | 3
            // = 255, and 42 gives 168 | 2 = 170.
            shown[pixel * 3 + c] = static_cast<uint8_t>((v << 2) | (v >> 4));
        }
    }
}

void vga_scan_out(const ScanState& state, const uint8_t* video, uint8_t* rgb) {
    constexpr int kPixels = 320 * 200;
    uint8_t shown[768];
    vga_shown_palette(state, shown);
    for (int i = 0; i < kPixels; ++i) {
        const uint8_t* c = shown + video[i] * 3;
        rgb[i * 3 + 0] = c[0];
        rgb[i * 3 + 1] = c[1];
        rgb[i * 3 + 2] = c[2];
    }
}

