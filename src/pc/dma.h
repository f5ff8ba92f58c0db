// The two 8237 DMA controllers of the PC and their page registers: channels
// 0-3 move bytes (ports 0x00-0x0F), channels 4-7 move 16-bit words (ports
// 0xC0-0xDE, even addresses). A device that requests transfers (the sound
// card) pulls one unit at a time with read_unit.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/device.h"

class DmaControllers final : public Device {
public:
    struct Channel {
        uint16_t base_address = 0;
        uint16_t base_count = 0;
        uint16_t current_address = 0;
        uint16_t current_count = 0;
        uint8_t mode = 0;
        uint8_t page = 0;
        bool masked = true;
        bool terminal_count = false;  // status bit, cleared by reading the status
    };

    // Both byte flip-flops start low, or high with `flip_flops_high`: the
    // 8237 leaves them as they happen to come up, and only a clear makes
    // them low. Every channel starts masked, or unmasked with `unmasked`
    // (as a program before left them; the cascade channel 4 always is).
    explicit DmaControllers(bool flip_flops_high = false, bool unmasked = false);

    bool owns_port(uint16_t port) const override;
    uint8_t read(uint16_t port, MachineTime now) override;
    void write(uint16_t port, uint8_t value, MachineTime now) override;

    // Called before any register access, so that a requesting device has made
    // the transfers that were due before the program looks at the counts.
    void set_before_access(std::function<void(MachineTime)> sync) { before_access_ = std::move(sync); }

    // Memory-to-device transfer of one unit on `channel` (a byte on 0-3, a
    // little-endian word on 4-7). False, with nothing moved, while the channel
    // is masked or not programmed for memory-to-device.
    bool read_unit(int channel, uint16_t* unit);

    const Channel& channel(int n) const { return channels_[n]; }
    // Channels masked at power-on and left unmasked, and channels programmed
    // while unmasked (a transfer could start from half-written registers).
    void audit(std::vector<std::string>* faults) const override;
    // Physical address of the next transfer of channel n.
    uint32_t physical_address(int n) const;

private:
    bool& flip_flop_of(int channel) { return channel >= 4 ? flip_flop16_ : flip_flop8_; }
    void write_register(int controller, int reg, uint8_t value);
    uint8_t read_register(int controller, int reg);
    void write_counter(int channel, bool count, uint8_t value);
    uint8_t read_counter(int channel, bool count);

    Channel channels_[8];
    bool flip_flop8_ = false;
    bool flip_flop16_ = false;
    std::function<void(MachineTime)> before_access_;
    bool power_on_masked_ = true;
    MisuseLog misuse_;
};
