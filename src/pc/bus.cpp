/*
 * Builds the machine's devices, wires them together and decides which one answers each port. One
 * ordered device list serves both for bringing devices up to date and for settling port claims,
 * and the port table is derived from it, so a change to the list must be followed by a rebuild.
 * The next event is the minimum over the devices, with the timer kept apart for callers that treat
 * it separately.
 */
#include "pc/bus.h"

#include <algorithm>
#include <cstdlib>

#include "pc/machine.h"

namespace {

constexpr uint32_t kPorts = 0x10000;

// The card where BLASTER puts it; not plugged in where no card of its kind
// can sit, or when the configuration leaves it out.
SoundCard make_card(const MachineConfig& config, DmaControllers& dma, Pic& pic) {
    CardResources resources;
    const bool there = card_resources_from(std::getenv("BLASTER"), &resources);
    SoundCard::Quirks quirks;
    quirks.busy_writes = config.hardware.busy_dsp;
    quirks.slow_reset = config.hardware.slow_reset;
    quirks.low_power_on_rate = config.hardware.card_rate;
    return SoundCard(resources, &dma, pic, config.sound_card && there, quirks);
}

}  // namespace

// Members are built in their declared order, whatever the order here: the PIC must precede the
// devices that take a reference to it, and the DMA controllers the card.
Bus::Bus(const MachineConfig& config)
    : pit(pic),
      keyboard(pic),
      dma(config.hardware.flip_flop_high, config.hardware.dma_unmasked),
      card(make_card(config, dma, pic)),
      devices_{&pic, &pit, &vga, &keyboard, &dma, &card} {
    // The callback holds this Bus's address, which stays good because a Bus cannot be copied or
    // moved.
    dma.set_before_access([this](MachineTime now) { card.advance(now); });
    for (AudioOut* out : config.audio_outputs) card.add_output(out);
    if (config.card_flush_samples != 0) card.set_flush_interval(config.card_flush_samples);
    build_port_table();
}

// Starts with the open bus on all 65536 ports, so a lookup never finds a null entry; the first
// claimant in list order then takes the port.
void Bus::build_port_table() {
    port_owner_.assign(kPorts, &open_bus_);
    for (uint32_t port = 0; port < kPorts; ++port) {
        for (Device* d : devices_) {
            if (d->owns_port(static_cast<uint16_t>(port))) {
                port_owner_[port] = d;
                break;
            }
        }
    }
}

void Bus::attach(Device* device) {
    if (std::find(devices_.begin(), devices_.end(), device) != devices_.end()) return;
    devices_.push_back(device);
    build_port_table();
}

// The rebuild drops the device's pointers from the table and gives its ports to the next claimant
// or the open bus.
void Bus::detach(Device* device) {
    const auto at = std::find(devices_.begin(), devices_.end(), device);
    if (at == devices_.end()) return;
    devices_.erase(at);
    build_port_table();
}

void Bus::advance(MachineTime now) {
    for (Device* d : devices_) d->advance(now);
}

MachineTime Bus::next_event(MachineTime now) const {
    return std::min(pit.next_event(now), next_event_besides_timer(now));
}

MachineTime Bus::next_event_besides_timer(MachineTime now) const {
    MachineTime next = kNever;
    for (const Device* d : devices_) {
        if (d != &pit) next = std::min(next, d->next_event(now));
    }
    return next;
}

std::vector<std::string> Bus::audit() const {
    std::vector<std::string> faults;
    for (const Device* d : devices_) d->audit(&faults);
    return faults;
}
