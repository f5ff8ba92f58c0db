// Constant tables of the music player: note periods, vibrato and tremolo
// waves, retrigger volume changes, and the filter's cutoff and resonance.
#pragma once

#include <cstdint>

extern const uint32_t period_table[12];
extern const uint32_t fine_period_table[12];
extern const uint32_t finetune_table[16];
extern const int8_t sine_table_127[64];
extern const int8_t sine_table_64[64];
extern const int32_t retrig_add[16];
extern const int32_t retrig_multiply[16];
extern const uint32_t cutoff_table[128];
extern const uint32_t resonance_table[128];
