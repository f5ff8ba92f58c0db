// The virtual sound card: a 16-bit capable card with DSP version 4.05 at the
// resources BLASTER names. It answers the reset with 0xAA, reports its version
// (0xE1), takes the output rate (0x41), plays 8-bit and 16-bit transfers by
// DMA, auto-initialised (0xC6/0xB6 and the rest of the 0xB0/0xC0 families) or
// single (0x14), pauses and continues (0xD0/0xD4, 0xD5/0xD6), and raises its
// interrupt at the end of every block until the program acknowledges it
// (8-bit: read base+0xE, 16-bit: read base+0xF). Its mixer keeps every
// register; the master (0x22) and voice (0x04) volumes apply to what it
// plays, 0x80 and 0x81 select its line and channels among those the card
// has, and 0x82 shows the pending interrupts.
//
// The card runs a sample clock at its output rate from power-on and hands
// every sample it plays (silence while idle) to its outputs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pc/audio_sink.h"
#include "pc/device.h"
#include "pc/dma.h"

class Pic;

struct CardResources {
    uint16_t base = 0x220;
    int irq = 5;
    int dma8 = 1;
    int dma16 = 5;   // -1: none
};

// Where a BLASTER text puts the card, if a card of this kind can sit there:
// base 220h, 240h, 260h or 280h; line 5, 7, 9 or 10 (the ones its mixer
// register 80h can select that the machine does not use itself); 8-bit
// channel 0, 1 or 3; 16-bit channel 5, 6 or 7, or none when H names no such
// channel. False when the text names no such card.
bool card_resources_from(const char* blaster, CardResources* out);

class SoundCard final : public Device {
public:
    static constexpr uint8_t kVersionMajor = 4;
    static constexpr uint8_t kVersionMinor = 5;

    // Where the card is less kind than the default one, as the real part is.
    struct Quirks {
        // After each byte written to the command port the DSP is busy for
        // kBusyWrite: bit 7 of that port reads 1, and a byte written
        // meanwhile is lost, as the real DSP's write buffer drops it.
        bool busy_writes = false;
        // The DSP answers its reset (0xAA, data available) only kResetDelay
        // after the falling edge of the reset bit.
        bool slow_reset = false;
        // The card comes up at 11025 Hz: only the rate command sets the
        // show's rate.
        bool low_power_on_rate = false;
    };
    static constexpr MachineTime kBusyWrite = 10'000'000;    // 10 us
    static constexpr MachineTime kResetDelay = 60'000'000;   // 60 us

    // `present` false: the card is not plugged in (owns no port) but its
    // outputs still receive the silence of its clock.
    SoundCard(const CardResources& resources, DmaControllers* dma, Pic& pic, bool present, Quirks quirks);

    void add_output(AudioOut* out) { outputs_.push_back(out); }
    // Produce at least every `samples` samples, for outputs that want a steady
    // stream (the host device); 0 for only when the program looks.
    void set_flush_interval(uint32_t samples) { flush_interval_ = samples; }
    // While held, what the card plays goes to no output (a fast run); what
    // it played meanwhile is dropped.
    void hold_output(bool held) {
        output_held_ = held;
        pending_out_.clear();
    }

    bool owns_port(uint16_t port) const override;
    uint8_t read(uint16_t port, MachineTime now) override;
    void write(uint16_t port, uint8_t value, MachineTime now) override;
    void advance(MachineTime now) override;
    MachineTime next_event(MachineTime now) const override;
    // Plays up to `now` whatever the bus says about memory: for the end of a
    // machine, once nothing else runs.
    void finish(MachineTime now);
    // The DSP left playing, a reset pulse shorter than the card needs, and
    // data read before the DSP had any ready.
    void audit(std::vector<std::string>* faults) const override;
    static constexpr MachineTime kShortestResetPulse = 3'000'000;  // 3 us

    // The version the DSP reports (tests of older cards).
    void set_version(uint8_t major, uint8_t minor) {
        version_major_ = major;
        version_minor_ = minor;
    }

    const CardResources& resources() const { return resources_; }
    uint32_t output_rate() const { return rate_; }
    bool playing() const { return active_ && !paused_; }
    uint8_t mixer_register(uint8_t index) const { return mixer_[index]; }
    uint64_t samples_played() const { return clock_samples_; }

private:
    struct Transfer {
        bool sixteen = false;
        bool auto_init = false;
        bool is_signed = false;
        bool stereo = false;
        uint32_t block_units = 0;  // units (bytes or words) per block
    };

    void reset_dsp(MachineTime now);
    void command(uint8_t byte);
    void start_transfer(const Transfer& t);
    uint8_t mixer_read(uint8_t index) const;
    void mixer_write(uint8_t index, uint8_t value);
    // What the master and voice volumes make of a sample the card plays.
    int16_t apply_volumes(int16_t sample) const;
    MachineTime sample_time(uint64_t index) const;
    int16_t play_one_sample();
    bool fetch_unit(uint16_t* unit);
    void end_of_block();
    void emit(int16_t sample);
    void flush();
    void play_until(MachineTime now);
    void rebase_clock();

    CardResources resources_;
    DmaControllers* dma_;
    Pic& pic_;
    bool present_;
    Quirks quirks_;
    MachineTime write_busy_until_ = 0;
    MachineTime reset_answer_at_ = 0;
    std::vector<AudioOut*> outputs_;
    uint32_t flush_interval_ = 0;
    bool output_held_ = false;

    // DSP
    std::vector<uint8_t> output_queue_;  // bytes waiting at base+0xA
    uint8_t reset_latch_ = 0;
    MachineTime reset_raised_at_ = 0;
    bool data_ready_seen_ = false;  // the read status said "ready" since the last data read
    MisuseLog misuse_;
    uint8_t pending_command_ = 0;
    uint8_t params_[3] = {};
    int params_needed_ = 0;
    int params_have_ = 0;
    uint8_t version_major_ = kVersionMajor;
    uint8_t version_minor_ = kVersionMinor;
    uint8_t mixer_index_ = 0;
    uint8_t mixer_[256] = {};

    // playback
    uint32_t rate_ = 22050;
    bool active_ = false;
    bool paused_ = false;
    bool exit_after_block_ = false;
    Transfer transfer_;
    uint32_t units_left_ = 0;
    bool irq8_pending_ = false;
    bool irq16_pending_ = false;

    // sample clock: sample k plays at clock_epoch_ + k / rate_
    MachineTime clock_epoch_ = 0;
    uint64_t clock_index_ = 0;     // samples since the epoch
    MachineTime next_due_ = 0;     // when sample clock_index_ + 1 has played
    uint64_t clock_samples_ = 0;   // samples since power-on
    bool deferred_ = false;        // samples fell due while memory was out of reach
    std::vector<int16_t> pending_out_;
};
