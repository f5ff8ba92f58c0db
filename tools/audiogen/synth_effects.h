// The show's ten sound effects, each synthesised with its file layout.
#pragma once

#include <string>
#include <vector>

#include "synth.h"
#include "wav_writer.h"

struct Effect {
    std::string name;   // file name without ".wav"
    WavLayout layout;
    bool looped = false;  // played with the loop flag: its end joins its start
    Signal left;
    Signal right;         // empty for mono
};

// One-shot sounds.
Effect make_point();    // soft chime for the point of light
Effect make_corde();    // plucked string
Effect make_peau();     // skin drum
Effect make_bulles();   // bubbles
Effect make_coeur();    // heartbeat, lub-dub
Effect make_claque();   // slap

// Looped sounds.
Effect make_souffle();  // breath of filtered noise
Effect make_drone();    // low drone
Effect make_cri();      // sustained voice-like cry
Effect make_infra();    // deep rumble

// All ten, in the order the show preloads them.
std::vector<Effect> make_all_effects();
