// The VGA as the program meets it: mode set, the DAC (3C6h..3C9h), input
// status 1 (3DAh) with the vertical retrace of a 449-line, 800-dot frame at
// 25.175 MHz, and the picture it scans out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/device.h"

constexpr uint64_t kLineDots = 800;
constexpr uint64_t kFrameLines = 449;
constexpr uint64_t kFrameDots = kLineDots * kFrameLines;
constexpr uint64_t kRetraceLine = 412;  // the pulse covers lines 412 and 413
constexpr uint64_t kRetraceLines = 2;

// What the scan-out needs from the VGA, taken under the bus lock so that the
// conversion can run without it.
struct ScanState {
    uint8_t mode;
    uint8_t pel_mask;
    uint8_t dac[768];
};

class Vga final : public Device {
public:
    Vga();

    bool owns_port(uint16_t port) const override;
    uint8_t read(uint16_t port, MachineTime now) override;
    void write(uint16_t port, uint8_t value, MachineTime now) override;
    // Moves the retrace schedule up to `now`. The retrace raises no
    // interrupt, so the VGA has no event of its own for the machine.
    void advance(MachineTime now) override;

    uint64_t retrace_count() const { return retrace_.count; }  // retrace starts so far
    bool retraced() const { return retrace_.has_last; }        // at least one start so far
    MachineTime last_retrace_start() const { return retrace_.last_start; }  // once retraced()
    MachineTime next_retrace_start() const;  // kNever while retraces are suppressed
    // When the picture scanned after the last retrace begins to be displayed.
    MachineTime display_start() const;
    // The retrace starts that follow the next scheduled one come these many
    // PIT counts apart; after the last the nominal period resumes from it.
    void script_intervals(const uint32_t* pit_counts, uint64_t n);
    // While suppressed no retrace happens; lifting it schedules the next one
    // a nominal period after `now`.
    void suppress(bool suppressed, MachineTime now);

    // Video BIOS mode set: 13h clears video memory and loads the default
    // 256-colour palette, 03h clears the text screen; bit 7 keeps memory.
    void set_mode(uint8_t mode, uint8_t* memory);
    uint8_t mode() const { return mode_; }
    void dac_entry(int index, uint8_t rgb[3]) const;
    uint64_t dac_writes() const { return dac_writes_; }
    void scan_state(ScanState* out) const;

private:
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

    uint8_t input_status(MachineTime now) const;
    void write_dac_data(uint8_t value);
    uint8_t read_dac_data();

    uint8_t mode_ = 3;
    uint8_t dac_[768] = {};
    uint8_t pel_mask_ = 0xFF;
    uint8_t write_index_ = 0;
    uint8_t write_component_ = 0;
    uint8_t read_index_ = 0;
    uint8_t read_component_ = 0;
    bool dac_reading_ = false;
    uint64_t dac_writes_ = 0;
    RetraceSchedule retrace_;
};

void vga_default_palette(uint8_t palette[768]);
// The colours shown for the pixel values 0..255, RGB888: the DAC's 6-bit
// values widened to 8 bits through the pel mask (all black outside mode 13h).
void vga_shown_palette(const ScanState& state, uint8_t rgb888[768]);
// 320 x 200 RGB888 from video memory through the DAC (black outside mode 13h).
void vga_scan_out(const ScanState& state, const uint8_t* video, uint8_t* rgb888);
