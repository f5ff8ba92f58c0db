// The palette: only the changed span of entries reaches the DAC, deferred to
// the next retrace when the frame clock is locked.
#include "video/palette.h"

#include <cmath>
#include <cstring>

#include "clock/frame_clock.h"
#include "pc/pc.h"

// Keeps a copy of the colours last requested and sends the DAC only the span that differs from it.
// set_palette either waits for the retrace and sends at once, or merges the span into a pending
// copy that flush_pending_palette sends as the frame hook. The file loader, the scaling and the
// rotations all go through set_palette, while the builders and blend_palettes only fill the
// palette they are given.
Palette scene_palette{};

namespace {

constexpr uint16_t kDacReadIndex = 0x3C7;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kInputStatus = 0x3DA;

// The pending bounds are byte offsets, not entry numbers: multiples of 3, with the end exclusive.
// They and the pending bytes count only while pending_flag is set.
struct PaletteState {
    Palette current{};
    Palette pending{};
    uint32_t pending_flag = 0;
    uint32_t pending_start = 0;
    uint32_t pending_end = 0;
};

PaletteState palette_state;

// While the frame clock is locked and flushes the palette, a change waits
// for the next retrace.
bool deferred_to_retrace() { return clock_locked() && frame_hook() == flush_pending_palette; }

void send_to_dac(const uint8_t* bytes, uint32_t start, uint32_t end) {
    // The entry number is written once; the DAC moves to the next entry by itself after three data
    // bytes, so start must fall on an entry boundary.
    write_port(kDacWriteIndex, static_cast<uint8_t>(start / 3));
    for (uint32_t k = start; k < end; ++k) write_port(kDacData, bytes[k]);
}

}  // namespace

void wait_retrace() {
    if (clock_locked()) {
        wait_tick_change(current_tick());
        return;
    }
    // Lets a retrace already under way end first, so that the return comes at the beginning of
    // one.
    while (read_port(kInputStatus) & 0x08) {
    }
    while (!(read_port(kInputStatus) & 0x08)) {
    }
}

void set_palette(const Palette& p) {
    const Palette& cur = palette_state.current;
    uint32_t i = 0;
    while (i < 768 && p[i] == cur[i]) ++i;
    // Leaving here when nothing differs also guarantees that the backward scan below meets a
    // difference and stops.
    if (i == 768) return;
    uint32_t j = 768;
    while (p[j - 1] == cur[j - 1]) --j;
    // Widens the span to whole entries: changed bytes 7 to 10 give i = 7 and j = 11, which become
    // 6 and 12, entries 2 and 3.
    i -= i % 3;
    j += (3 - j % 3) % 3;
    palette_state.current = p;
    if (deferred_to_retrace()) {
        // Keeps a flush run from an interrupt from seeing half-updated bounds. An unsent span
        // 30..60 and a new one 90..96 merge into 30..96.
        disable_interrupts();
        if (palette_state.pending_flag) {
            if (palette_state.pending_start < i) i = palette_state.pending_start;
            if (palette_state.pending_end > j) j = palette_state.pending_end;
        }
        // The whole combined span, from the palette that now holds both
        // changes: the entries between them go out again unchanged.
        std::memcpy(palette_state.pending.data() + i, p.data() + i, j - i);
        palette_state.pending_start = i;
        palette_state.pending_end = j;
        palette_state.pending_flag = 1;
        enable_interrupts();
        return;
    }
    wait_retrace();
    send_to_dac(p.data(), i, j);
}

void flush_pending_palette() {
    if (!palette_state.pending_flag) return;
    send_to_dac(palette_state.pending.data(), palette_state.pending_start,
                palette_state.pending_end);
    palette_state.pending_flag = 0;
}

void read_dac_palette(Palette& out) {
    for (uint32_t k = 0; k < 256; ++k) {
        write_port(kDacReadIndex, static_cast<uint8_t>(k));
        for (uint32_t c = 0; c < 3; ++c) out[k * 3 + c] = read_port(kDacData);
    }
    // A change waiting for the retrace is what the DAC is about to hold.
    if (deferred_to_retrace()) {
        disable_interrupts();
        if (palette_state.pending_flag) {
            const uint32_t start = palette_state.pending_start;
            std::memcpy(out.data() + start, palette_state.pending.data() + start, palette_state.pending_end - start);
        }
        enable_interrupts();
    }
    // The next set_palette compares against what was read here.
    palette_state.current = out;
}

const Palette& current_palette() { return palette_state.current; }

void copy_palette(Palette& dst, const Palette& src) { std::memmove(dst.data(), src.data(), 768); }

void blend_palettes(Palette& out, const Palette& from, const Palette& to, float t) {
    for (uint32_t k = 0; k < 768; ++k) {
        float a = from[k];
        float b = to[k];
        // The fraction is dropped: from 10 to 20 at t = 0.25 gives 12.
        out[k] = static_cast<uint8_t>(static_cast<int>(a + t * (b - a)));
    }
}

void set_palette_scaled(const Palette& p, float factor) {
    Palette scaled;
    for (uint32_t k = 0; k < 768; ++k) {
        scaled[k] = static_cast<uint8_t>(static_cast<int>(p[k] * factor));
    }
    set_palette(scaled);
}

void set_palette_entry(int index, uint8_t r, uint8_t g, uint8_t b) {
    uint32_t k = static_cast<uint32_t>(index & 0xFF) * 3;
    palette_state.current[k] = r;
    palette_state.current[k + 1] = g;
    palette_state.current[k + 2] = b;
    write_port(kDacWriteIndex, static_cast<uint8_t>(index));
    write_port(kDacData, r);
    write_port(kDacData, g);
    write_port(kDacData, b);
}

int load_palette_file(const char* name) {
    std::FILE* f = dos_fopen(name, "rb");
    if (!f) return 1;
    Palette loaded;
    size_t got = std::fread(loaded.data(), 1, loaded.size(), f);
    std::fclose(f);
    // Reading into a local leaves scene_palette and the DAC untouched when the file is short.
    if (got != loaded.size()) return 2;
    scene_palette = loaded;
    set_palette(scene_palette);
    return 0;
}

int save_palette_file(const Palette& p, const char* name) {
    std::FILE* f = dos_fopen(name, "wb");
    if (!f) return 0;
    for (uint32_t k = 0; k < 256; ++k) {
        if (std::fwrite(p.data() + k * 3, 1, 3, f) != 3) {
            std::fclose(f);
            return 0;
        }
    }
    // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed
    // save.
    return std::fclose(f) == 0 ? 1 : 0;
}

void rotate_palette_down(Palette& p, int first, int last) {
    if (first < 0 || last > 255 || first >= last) return;
    // The first entry is kept aside because the move overwrites it: colours A, B, C become B, C,
    // A.
    uint8_t saved[3] = {p[first * 3], p[first * 3 + 1], p[first * 3 + 2]};
    std::memmove(p.data() + first * 3, p.data() + (first + 1) * 3, (last - first) * 3);
    std::memcpy(p.data() + last * 3, saved, 3);
    set_palette(p);
}

void rotate_palette_up(Palette& p, int first, int last) {
    if (first < 0 || last > 255 || first >= last) return;
    uint8_t saved[3] = {p[last * 3], p[last * 3 + 1], p[last * 3 + 2]};
    std::memmove(p.data() + (first + 1) * 3, p.data() + first * 3, (last - first) * 3);
    std::memcpy(p.data() + first * 3, saved, 3);
    set_palette(p);
}

void build_grey_palette(Palette& out) {
    for (uint32_t k = 0; k < 256; ++k) {
        out[k * 3] = out[k * 3 + 1] = out[k * 3 + 2] = static_cast<uint8_t>(k / 4);
    }
}

namespace {
// Entry 0 black; entry k has component `full` at 63, the others 63 k / 255.
void build_ramp_towards_white(Palette& out, int full) {
    out[0] = out[1] = out[2] = 0;
    for (uint32_t k = 1; k < 256; ++k) {
        for (int c = 0; c < 3; ++c) {
            out[k * 3 + c] = static_cast<uint8_t>(c == full ? 63 : 63 * k / 255);
        }
    }
}
}  // namespace

void build_red_ramp(Palette& out) { build_ramp_towards_white(out, 0); }
void build_green_ramp(Palette& out) { build_ramp_towards_white(out, 1); }
void build_blue_ramp(Palette& out) { build_ramp_towards_white(out, 2); }

void build_hue_wheel(Palette& out) {
    out[0] = out[1] = out[2] = 0;
    for (uint32_t k = 1; k < 256; ++k) {
        // Dividing by 255 stops entry 255 just short of 360 degrees, so the red of entry 1 is not
        // repeated.
        float hue = static_cast<float>(k - 1) / 255.0f * 360.0f;
        float sector = hue / 60.0f;
        int i = static_cast<int>(sector) % 6;
        float f = sector - std::floor(sector);
        float rgb[3];
        // In each sixth of the circle one component is full, one is zero and the third rises with
        // f or falls with 1 - f.
        switch (i) {
            case 0: rgb[0] = 1; rgb[1] = f; rgb[2] = 0; break;
            case 1: rgb[0] = 1 - f; rgb[1] = 1; rgb[2] = 0; break;
            case 2: rgb[0] = 0; rgb[1] = 1; rgb[2] = f; break;
            case 3: rgb[0] = 0; rgb[1] = 1 - f; rgb[2] = 1; break;
            case 4: rgb[0] = f; rgb[1] = 0; rgb[2] = 1; break;
            default: rgb[0] = 1; rgb[1] = 0; rgb[2] = 1 - f; break;
        }
        for (int c = 0; c < 3; ++c) out[k * 3 + c] = static_cast<uint8_t>(rgb[c] * 63.0f);
    }
}
