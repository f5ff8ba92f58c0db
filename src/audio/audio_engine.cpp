// The output stage: the ring the card plays, the pump that tracks the card's
// play position and mixes ahead of it, underrun recovery with a fade back in,
// the de-click fade, and the recorder's blocks.
#include "audio/audio_engine.h"

#include <atomic>
#include <cstring>

#include "audio/audio_testing.h"
#include "audio/music.h"
#include "audio/sb_driver.h"
#include "audio/sound.h"
#include "audio/wav.h"
#include "pc/pc.h"

namespace {

// Keeps a DMA ring of sound queued ahead of the card, or mixes blocks for the recorder and queues
// copies of them. All state sits in one instance, with read_pos and write_pos as sample indices
// wrapped by kRingMask. In play mode audio_pump asks update_play_position how far the card has
// moved, then mixes the shortfall into the ring. In record mode the pump stays idle, and mix_block
// mixes for the caller before offering the block to the ring. Nothing runs until audio_start or
// audio_start_record sets audio_started.
struct EngineState {
    AudioEngine e;
    uint32_t ring_address = 0;  // physical address of the ring, 0 when none
    int16_t work[kMixPiece];
};

EngineState engine;
std::atomic<uint32_t> irq_count{0};

int16_t clamp16(int32_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

void fill_silence(uint32_t from, uint32_t samples) {
    AudioEngine& e = engine.e;
    while (samples > 0) {
        const uint32_t piece = samples < kRingSamples - from ? samples : kRingSamples - from;
        std::memset(e.ring + from * e.bytes_per_sample, e.silence_byte, piece * e.bytes_per_sample);
        from = (from + piece) & kRingMask;
        samples -= piece;
    }
}

// Stores count samples at ring index pos (no wrap inside), in the card's format.
void store_in_ring(uint32_t pos, const int16_t* samples, uint32_t count) {
    AudioEngine& e = engine.e;
    if (e.bytes_per_sample == 2) {
        uint8_t* out = e.ring + pos * 2;
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t s = static_cast<uint16_t>(samples[i]);
            out[2 * i] = static_cast<uint8_t>(s & 0xFF);
            out[2 * i + 1] = static_cast<uint8_t>(s >> 8);
        }
    } else {
        uint8_t* out = e.ring + pos;
        // Shifts signed samples to unsigned bytes: -32768 gives 0, 0 gives 128 and 32767 gives
        // 255.
        for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>((samples[i] + 32768) >> 8);
    }
}

// Reads the card's position, silences what it has just played, and detects
// underruns. Returns false (changing nothing) when the position is unreadable.
bool update_play_position() {
    AudioEngine& e = engine.e;
    const uint32_t p = sb_dma_position();
    if (p >= e.ring_bytes) return false;
    const uint32_t pos = p / e.bytes_per_sample;
    const uint32_t count = irq_count.load();
    // Unsigned subtraction stays right when the interrupt counter wraps.
    const uint32_t n = count - e.irq_seen;
    e.irq_seen = count;
    // The first reading after a start or a released hold adopts the card's position for both
    // indices, so the queue is empty and no underrun is counted.
    if (!e.primed) {
        e.primed = 1;
        e.write_pos = pos;
    } else {
        // Masking keeps distances right across the wrap: from 8100 to 50 is 142 samples.
        const uint32_t moved = (pos - e.read_pos) & kRingMask;
        const uint32_t queued = (e.write_pos - e.read_pos) & kRingMask;
        // Four interrupts are a whole lap of the ring, which the position alone can't show; moving
        // past write_pos means the card ran out of queued sound.
        if (n < 4 && moved <= queued) {
            // Played samples become silence, so a card that gets ahead of the mixer meets silence
            // instead of the previous lap's sound.
            fill_silence(e.read_pos, moved);
        } else {
            ++e.underrun_count;
            fill_silence(0, kRingSamples);
            e.write_pos = pos;
            // A recording skips the fade, since mix_samples would apply it to the recorded samples
            // as well.
            if (!e.record_mode) {
                e.last_output_sample = 0;
                e.declick_pending = 1;
            }
        }
    }
    e.read_pos = pos;
    return true;
}

void mix_into_ring(uint32_t pos, uint32_t n) {
    while (n > 0) {
        uint32_t piece = kRingSamples - pos;
        if (n < piece) piece = n;
        // Each piece is bounded by the ring's end, the count left and the work buffer: 1102
        // samples from index 0 go as four pieces of 256 and one of 78.
        if (kMixPiece < piece) piece = kMixPiece;
        mix_samples(engine.work, piece);
        store_in_ring(pos, engine.work, piece);
        pos = (pos + piece) & kRingMask;
        n -= piece;
    }
}

void write_block_to_ring(const int16_t* block, uint32_t count) {
    AudioEngine& e = engine.e;
    if (!update_play_position()) return;
    const uint32_t queued = (e.write_pos - e.read_pos) & kRingMask;
    // A block that would bring the queue to 4096 samples is dropped whole, for the card only; with
    // 3400 queued, a block of 735 is skipped. The limit also keeps the masked distance
    // unambiguous, as a full ring would read as empty.
    if (queued + count >= kRecordQueueLimit) return;
    uint32_t pos = e.write_pos;
    while (count > 0) {
        const uint32_t piece = count < kRingSamples - pos ? count : kRingSamples - pos;
        store_in_ring(pos, block, piece);
        block += piece;
        count -= piece;
        pos = (pos + piece) & kRingMask;
    }
    e.write_pos = pos;
}

// Mixes count samples in the pieces a recording's block is mixed in.
void mix_pieces(int16_t* block, uint32_t count) {
    for (uint32_t done = 0; done < count; done += kMixPiece) {
        mix_samples(block + done, count - done < kMixPiece ? count - done : kMixPiece);
    }
}

void set_load_hooks(void (*hook)()) {
    set_module_load_hook(hook);
    set_wav_load_hook(hook);
}

}  // namespace

const AudioEngine& audio_engine_state() { return engine.e; }

int32_t audio_start() {
    AudioEngine& e = engine.e;
    e.audio_started = 0;
    e.underrun_count = 0;
    e.primed = 0;
    e.pump_held = 0;
    if (sb_parse_blaster() != 0 || sb_reset_dsp() != 0) return sound_not_started;
    if (!sb_dsp_is_v4()) return sound_old_dsp;
    sb_mixer_max_volume();
    e.output_bits = sb_supports_16bit() ? 16 : 8;
    e.bytes_per_sample = e.output_bits / 8;
    e.ring_bytes = e.bytes_per_sample * kRingSamples;
    e.silence_byte = e.output_bits == 16 ? 0 : 0x80;
    engine.ring_address = sb_alloc_dma_buffer(e.ring_bytes);
    if (engine.ring_address == 0) return sound_failed;
    e.ring = linear_pointer(engine.ring_address);
    std::memset(e.ring, e.silence_byte, e.ring_bytes);
    sb_set_output_rate(kOutputRate);
    module_set_rate(kOutputRate);
    set_mix_rate(kOutputRate);
    set_load_hooks(audio_pump);
    irq_count.store(0);
    e.irq_seen = 0;
    // The handler goes in before the transfer starts, so the first quarter's interrupt is counted;
    // audio_started is set last, which keeps the pump out until the ring is ready.
    sb_install_irq(sb_interrupt);
    e.write_pos = 0;
    e.read_pos = 0;
    sb_start_autoinit(engine.ring_address, e.ring_bytes, e.ring_bytes / 4, e.output_bits == 16);
    e.audio_started = 1;
    return sound_ok;
}

int32_t audio_start_record() {
    AudioEngine& e = engine.e;
    const int32_t r = audio_start();
    if (r != 0) {
        // A failed audio_start returns before it sets the rates, so they are set here for mixing
        // without a card.
        module_set_rate(kOutputRate);
        set_mix_rate(kOutputRate);
        set_load_hooks(nullptr);
        e.output_bits = 16;
        e.no_device = 1;
        e.audio_started = 1;
    }
    e.record_mode = 1;
    return r;
}

void audio_shutdown() {
    AudioEngine& e = engine.e;
    if (!e.audio_started) return;
    if (e.no_device) {
        music_unload();
        free_all_samples();
        preload_reset();
        e.no_device = 0;
        e.record_mode = 0;
    } else {
        e.record_mode = 0;
        // The card and its interrupt stop before the ring is freed, because the card reads that
        // memory while it plays.
        sb_stop();
        sb_restore_irq();
        set_load_hooks(nullptr);
        music_unload();
        free_all_samples();
        preload_reset();
        if (engine.ring_address != 0) sb_free_dma_buffer();
        engine.ring_address = 0;
        e.ring = nullptr;
    }
    e.audio_started = 0;
}

void audio_pump() {
    AudioEngine& e = engine.e;
    if (!e.audio_started || e.pump_busy || e.record_mode || e.pump_held) return;
    e.pump_busy = 1;
    if (update_play_position()) {
        const uint32_t queued = (e.write_pos - e.read_pos) & kRingMask;
        // Refilling starts at 1038 queued samples or fewer, which also keeps the subtraction from
        // wrapping; 1000 queued gives n = 102.
        if (queued + kPumpMinimum <= kPumpLead) {
            const uint32_t n = kPumpLead - queued;
            mix_into_ring(e.write_pos, n);
            e.write_pos = (e.write_pos + n) & kRingMask;
        }
    }
    e.pump_busy = 0;
}

void mix_samples(int16_t* block, uint32_t count) {
    AudioEngine& e = engine.e;
    music_render(block, count);
    mix_voices(block, count);
    if (e.declick_pending) {
        e.declick_pending = 0;
        // The fade starts at the last sample put out and decays to the new sound over 512 samples,
        // across blocks if needed. With 1000 last and 200 next, the offset is 800: the first
        // sample becomes 1000, and halfway 400 is still added.
        e.declick_offset = e.last_output_sample - block[0];
        e.declick_remaining = kDeclickLength;
    }
    for (uint32_t i = 0; i < count && e.declick_remaining > 0; ++i) {
        block[i] = clamp16(block[i] + e.declick_offset * e.declick_remaining / kDeclickLength);
        --e.declick_remaining;
    }
    if (count > 0) e.last_output_sample = block[count - 1];
}

void mix_block(int16_t* block, uint32_t count) {
    AudioEngine& e = engine.e;
    if (!e.audio_started || !e.record_mode) {
        std::memset(block, 0, count * sizeof(int16_t));
        return;
    }
    mix_pieces(block, count);
    if (!e.no_device) write_block_to_ring(block, count);
}

void audio_hold_pump(bool held) {
    AudioEngine& e = engine.e;
    // The card kept moving during the hold, so the old indices mean nothing; clearing primed makes
    // the next pump take the position afresh.
    if (!held && e.pump_held && e.audio_started && !e.record_mode && e.ring) {
        fill_silence(0, kRingSamples);
        e.primed = 0;
    }
    e.pump_held = held ? 1 : 0;
}

void skip_block(uint32_t count) {
    if (!engine.e.audio_started) return;
    int16_t block[kMixPiece];
    // Uses the same piece sizes as mix_pieces, so music, voices and fade advance as they would for
    // a recorded block.
    for (uint32_t done = 0; done < count; done += kMixPiece) {
        mix_samples(block, count - done < kMixPiece ? count - done : kMixPiece);
    }
}

int32_t card_output_active() {
    const AudioEngine& e = engine.e;
    return e.audio_started && e.record_mode && !e.no_device;
}

uint32_t card_queue_fill() {
    const AudioEngine& e = engine.e;
    if (!card_output_active()) return 0;
    // Asking for the fill also moves read_pos, silences played samples and can count an underrun.
    if (!update_play_position()) return 0;
    return (e.write_pos - e.read_pos) & kRingMask;
}

uint32_t audio_underruns() { return engine.e.underrun_count; }

int32_t audio_output_bits() {
    const AudioEngine& e = engine.e;
    if (!e.audio_started) return 0;
    return e.no_device ? 16 : static_cast<int32_t>(e.output_bits);
}

int32_t audio_started() { return engine.e.audio_started ? 1 : 0; }

void request_declick() { engine.e.declick_pending = 1; }

void audio_count_interrupt() { irq_count.fetch_add(1); }

uint32_t audio_irq_count() { return irq_count.load(); }
