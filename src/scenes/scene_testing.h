// The inside of the scenes, for tests and benchmarks only: the show never
// includes this header. Each returns a scene's own state, which a test reads
// and may set up.
#pragma once

#include <cstddef>

#include "scenes/scene01_point_of_light.h"
#include "scenes/scene02_sentence.h"
#include "scenes/scene03_star_flight.h"
#include "scenes/scene04_landscape.h"
#include "scenes/scene05_strings.h"
#include "scenes/scene06_hillside.h"
#include "scenes/scene07_word_tunnel.h"
#include "scenes/scene08_blobs.h"
#include "scenes/scene09_heartbeat_letters.h"
#include "scenes/scene10_seam.h"
#include "scenes/scene11_two_eyes.h"
#include "scenes/scene12_letter_burst.h"
#include "scenes/scene14_credits.h"
#include "scenes/toolkit.h"

PointOfLight& point_of_light_state();
Sentence& sentence_state();
StarFlight& star_flight_state();
Landscape& landscape_state();
PluckedStrings& plucked_strings_state();
Hillside& hillside_state();
WordTunnel& word_tunnel_state();
Blobs& blobs_state();
HeartbeatLetters& heartbeat_letters_state();
Seam& seam_state();
TwoEyes& two_eyes_state();
LetterBurst& letter_burst_state();
Credits& credits_state();

// What scene_allocate takes its memory from, for a test that makes it fail;
// the memory is released with std::free. Null restores std::malloc.
using SceneAllocator = void* (*)(std::size_t bytes);
void set_scene_allocator(SceneAllocator allocator);
