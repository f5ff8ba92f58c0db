// The audio system's control centre: start and shutdown in play or record
// mode, the 8192-sample output ring the card plays, the pump that keeps it
// filled from the main flow, and the blocks handed to the recorder.
#pragma once

#include <cstdint>

constexpr uint32_t kRingSamples = 8192;
constexpr uint32_t kRingMask = kRingSamples - 1;
constexpr uint32_t kPumpLead = 1102;       // samples kept queued ahead of the card (50 ms)
constexpr uint32_t kPumpMinimum = 64;      // the pump tops up only this much or more
constexpr uint32_t kRecordQueueLimit = 4096;
constexpr uint32_t kMixPiece = 256;        // largest piece mixed at once
constexpr int32_t kDeclickLength = 512;
constexpr uint32_t kOutputRate = 22050;

// The engine's state (audio_testing.h shows it to tests).
struct AudioEngine {
    uint32_t audio_started = 0;
    uint32_t record_mode = 0;
    uint32_t no_device = 0;
    uint32_t output_bits = 0;       // 16 or 8
    uint32_t bytes_per_sample = 0;  // 2 or 1
    uint32_t ring_bytes = 0;
    uint8_t silence_byte = 0;
    uint8_t* ring = nullptr;        // the card's DMA buffer
    uint32_t read_pos = 0;
    uint32_t write_pos = 0;
    uint32_t primed = 0;
    uint32_t irq_seen = 0;
    uint32_t underrun_count = 0;
    uint32_t pump_busy = 0;
    int32_t last_output_sample = 0;
    uint32_t declick_pending = 0;
    int32_t declick_offset = 0;
    int32_t declick_remaining = 0;
    uint32_t pump_held = 0;         // a fast run: the pump mixes nothing
};

// Play mode through the card: SoundStatus 0, 1 (no usable card), 2 (no DMA
// memory) or 5 (DSP older than version 4). A failed start stays stopped.
int32_t audio_start();
// Record mode: the card plays along when it starts, otherwise the sound is
// mixed for the recorder only. Returns the card's start status (informative).
int32_t audio_start_record();
void audio_shutdown();
// Tops up the ring to 50 ms ahead of the card. The pre-present hook and the
// loaders' hook; harmless when stopped, recording, or called from within.
void audio_pump();
// The recorder's block: count mixed samples (zeros when not recording), also
// queued to the card when one plays along.
void mix_block(int16_t* block, uint32_t count);
// A fast run, in either mode: while held the pump mixes nothing, and
// skip_block mixes count samples as mix_block would and drops them, so
// that the sound stands where a recording's stands. Released in play mode,
// the ring starts again from silence where the card plays, which is no
// underrun.
void audio_hold_pump(bool held);
void skip_block(uint32_t count);
int32_t card_output_active();
uint32_t card_queue_fill();
uint32_t audio_underruns();
int32_t audio_output_bits();   // 0 when stopped, 16 without a card, else 8 or 16

// Whether the audio system runs (in any mode): every public sound and music
// operation checks this first.
int32_t audio_started();
// Asks for the de-click fade at the next mixed piece: any operation that cuts
// sound off abruptly calls it.
void request_declick();

// Music, then voices, then the de-click fade, into count <= 256 samples.
void mix_samples(int16_t* block, uint32_t count);

// The card's interrupt count, advanced by its handler once per played
// quarter of the ring.
void audio_count_interrupt();
uint32_t audio_irq_count();
