// The devices of one machine and the port table that routes the CPU's port
// accesses to them. The machine makes a Bus at power-on (every device in its
// power-on state) and drops it at the end; the clocks call it with the bus
// lock held where devices are shared between threads.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/device.h"
#include "pc/hardware.h"
#include "pc/dma.h"
#include "pc/keyboard.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/sb16.h"
#include "pc/vga.h"

struct MachineConfig;

class Bus {
public:
    // The sound card sits where BLASTER says; its outputs are the sinks the
    // configuration names.
    explicit Bus(const MachineConfig& config);
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    Pic pic;
    Pit pit;
    Vga vga;
    Keyboard keyboard;
    DmaControllers dma;
    SoundCard card;

    // Devices a test adds; the bus does not own them.
    void attach(Device* device);
    void detach(Device* device);

    // A port no device answers reads 0xFF and ignores writes. Where two
    // devices claim a port, the one made first answers.
    uint8_t read(uint16_t port, MachineTime now) { return port_owner_[port]->read(port, now); }
    void write(uint16_t port, uint8_t value, MachineTime now) { port_owner_[port]->write(port, value, now); }
    // Every device up to `now`, the timer first, then the VGA, the DMA
    // controllers, the card and the devices attached.
    void advance(MachineTime now);
    // The next event of any device.
    MachineTime next_event(MachineTime now) const;
    // The next event of the devices other than the timer, whose interrupt
    // alone needs serving to the microsecond.
    MachineTime next_event_besides_timer(MachineTime now) const;
    // The card plays up to `now` and hands everything to its outputs.
    void finish(MachineTime now) { card.finish(now); }
    // What the devices find wrong at power-off (Device::audit), in bus order.
    std::vector<std::string> audit() const;

private:
    // Stands for the ports nobody answers.
    struct OpenBus final : Device {
        bool owns_port(uint16_t) const override { return true; }
        uint8_t read(uint16_t, MachineTime) override { return 0xFF; }
        void write(uint16_t, uint8_t, MachineTime) override {}
    };

    void build_port_table();

    OpenBus open_bus_;
    std::vector<Device*> devices_;     // in the order they are brought up to date
    std::vector<Device*> port_owner_;  // one entry per port
};
