// Figures about presentation kept for the host's statistics.
#pragma once

#include <cstdint>

uint32_t frames_presented();
