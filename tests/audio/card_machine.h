// A virtual-clock machine with the sound card at the resources a BLASTER text
// names, for the tests of the driver and the engine.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "audio/audio_engine.h"
#include "pc/machine.h"
#include "pc/machine_testing.h"
#include "pc/pc.h"
#include "pc/sb16.h"

namespace audio_test {

struct CardSetup {
    const char* blaster = "A220 I5 D1 H5 T6";
    bool sound_card = true;
    MachineTime port_cost = 1'000'000;  // 1 us, the machine's default
    AudioOut* capture = nullptr;  // also gets what the card plays
    HardwareVariants hardware;  // the stricter machines of --hardware
};

inline void start_card_machine(const CardSetup& setup) {
    if (setup.blaster) {
        setenv("BLASTER", setup.blaster, 1);
    } else {
        unsetenv("BLASTER");
    }
    MachineConfig config;
    config.clock = ClockKind::virtual_time;
    config.sound_card = setup.sound_card;
    config.port_cost = setup.port_cost;
    config.scan_out = false;
    if (setup.capture) config.audio_outputs.push_back(setup.capture);
    config.hardware = setup.hardware;
    machine_start(config);
}

inline void stop_card_machine() {
    audio_shutdown();
    machine_stop();
    unsetenv("BLASTER");
}

constexpr MachineTime ms(uint64_t n) { return n * kPicosPerSecond / 1000; }

class CardMachineTest : public ::testing::Test {
protected:
    void start(const CardSetup& setup) { start_card_machine(setup); }
    void TearDown() override { stop_card_machine(); }
};

}  // namespace audio_test
