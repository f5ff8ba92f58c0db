/*
 * Holds the machine's built-in devices, decides which device answers each port, and moves them
 * through time together. One ordered list drives the port table, the advancing and the search for
 * the next event, so a change to the list must be followed by rebuilding the table.
 */
#include "platform/bus.h"

#include <algorithm>
#include <cstdlib>

#include "platform/machine.h"

namespace {

constexpr uint32_t kPorts = 0x10000;
constexpr uint32_t kHostFlushSamples = 128;  // 5.8 ms

}  // namespace

Bus::Bus(const MachineConfig& config)
    : pit(pic),
      keyboard(pic),
      card(card_resources_from(std::getenv("BLASTER")), &dma, pic, config.sound_card),
      devices_{&pic, &pit, &vga, &keyboard, &dma, &card} {
    // Brings the card up to the time it is given. The callback captures `this`, so the Bus must
    // stay at its address.
    dma.set_before_access([this](MachineTime now) { card.advance(now); });
    if (!config.audio_out_path.empty()) {
        wav_ = std::make_unique<WavFileOut>(config.audio_out_path);
        card.add_output(wav_.get());
    }
    if (config.host_audio && config.clock == ClockKind::real) {
        host_audio_ = std::make_unique<HostAudioOut>();
        if (host_audio_->is_open()) {
            card.add_output(host_audio_.get());
            card.set_flush_interval(kHostFlushSamples);
        }
    }
    build_port_table();
}

void Bus::build_port_table() {
    port_owner_.assign(kPorts, &open_bus_);
    for (uint32_t port = 0; port < kPorts; ++port) {
        for (Device* d : devices_) {
            // The first owner in list order wins, so an attached device, added at the end, gets
            // only ports that no earlier device claims.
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
    // Stays kNever when no device other than the timer has an event.
    MachineTime next = kNever;
    for (const Device* d : devices_) {
        if (d != &pit) next = std::min(next, d->next_event(now));
    }
    return next;
}
