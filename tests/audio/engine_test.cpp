// The output stage on the virtual clock: the pump against the card's real
// play position, underruns, the de-click fade, the recorder's blocks, and
// what the card finally plays.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/audio_testing.h"
#include "audio/sound.h"
#include "audio_test_support.h"
#include "card_machine.h"
#include "pc/paced_clock.h"

using namespace audio_test;

namespace {

// Ends any fade left over from an earlier test: nothing plays, so the last
// sample becomes 0.
void settle_mixer() {
    int16_t scratch[kMixPiece];
    for (int i = 0; i < 4; ++i) mix_samples(scratch, kMixPiece);
}

int16_t ring16(uint32_t index) {
    const uint8_t* ring = audio_engine_state().ring;
    index &= kRingMask;
    return static_cast<int16_t>(ring[2 * index] | ring[2 * index + 1] << 8);
}

uint32_t queued() {
    const AudioEngine& e = audio_engine_state();
    return (e.write_pos - e.read_pos) & kRingMask;
}

int32_t looped_constant(int16_t value) {
    const int32_t id = put_sample(std::vector<int16_t>(1000, value));
    EXPECT_EQ(play_sound_ex(id, kSoundLoop | kSoundProtected, 256), 0);
    return id;
}

// The main loop's pump every 10 ms of machine time, 20 times.
void pump_for_200_ms() {
    for (int i = 0; i < 20; ++i) {
        machine_run_for(ms(10));
        audio_pump();
    }
}

class EngineTest : public CardMachineTest {};

TEST_F(EngineTest, NeverPumpedCardPlaysSilenceAndTheFirstPumpMixes1102) {
    start({});
    ASSERT_EQ(audio_start(), sound_ok);
    settle_mixer();
    looped_constant(3000);
    machine_run_for(ms(30));
    for (uint32_t i = 0; i < kRingSamples; ++i) ASSERT_EQ(ring16(i), 0) << i;

    audio_pump();
    const AudioEngine& e = audio_engine_state();
    EXPECT_EQ(e.primed, 1u);
    EXPECT_EQ(queued(), kPumpLead);
    EXPECT_GT(e.read_pos, 600u);  // about 661 samples played in 30 ms
    EXPECT_LT(e.read_pos, 700u);
    for (uint32_t i = 0; i < kRingSamples; ++i) {
        const bool fresh = ((i - e.read_pos) & kRingMask) < kPumpLead;
        ASSERT_EQ(ring16(i), fresh ? 3000 : 0) << i;
    }
    EXPECT_EQ(audio_underruns(), 0u);
}

TEST_F(EngineTest, HalfSecondStallIsOneUnderrunThatFadesBackIn) {
    start({});
    ASSERT_EQ(audio_start(), sound_ok);
    settle_mixer();
    looped_constant(8000);
    pump_for_200_ms();
    ASSERT_EQ(audio_underruns(), 0u);

    machine_run_for(ms(500));
    audio_pump();
    EXPECT_EQ(audio_underruns(), 1u);
    const AudioEngine& e = audio_engine_state();
    EXPECT_EQ(queued(), kPumpLead);  // restarted at the play position
    for (uint32_t k = 0; k < kRingSamples; ++k) {
        const int16_t got = ring16(e.read_pos + k);
        if (k >= kPumpLead) {
            ASSERT_EQ(got, 0) << k;  // the rest of the ring was silenced
        } else if (k < 512) {
            ASSERT_EQ(got, 8000 + (-8000 * static_cast<int32_t>(512 - k)) / 512) << k;
        } else {
            ASSERT_EQ(got, 8000) << k;
        }
    }
    EXPECT_EQ(ring16(e.read_pos), 0);

    // Fed again in time, it stays clear.
    pump_for_200_ms();
    EXPECT_EQ(audio_underruns(), 1u);
}

// A page's clock that moves only when the machine gives it the thread; the
// viewer ends a pause at `resume_at_us`, as the page would in a yield.
uint64_t page_us = 0;
uint64_t resume_at_us = UINT64_MAX;
uint64_t page_now_us() { return page_us; }
void page_yield(uint64_t us) {
    page_us += us > 1000 ? us : 1000;
    if (page_us >= resume_at_us) {
        resume_at_us = UINT64_MAX;
        machine_set_paused(false);
    }
}
constexpr PacedHost kPage = {page_now_us, page_yield};

// The viewer's pause on a clock that follows its host: a second of the
// host's time passes while the show idles, and since machine time stood
// still the card has played nothing meanwhile, which is no underrun.
TEST_F(EngineTest, TheViewersPauseIsNoUnderrun) {
    setenv("BLASTER", "A220 I5 D1 H5 T6", 1);
    page_us = 1'000'000;
    paced_set_host(&kPage);
    MachineConfig config;
    config.clock = ClockKind::paced;
    machine_start(config);
    ASSERT_EQ(audio_start(), sound_ok);
    settle_mixer();
    looped_constant(8000);
    pump_for_200_ms();
    ASSERT_EQ(audio_underruns(), 0u);
    machine_set_paused(true);
    const MachineTime stood = machine_now();
    const uint64_t paused_at = page_us;
    resume_at_us = paused_at + 1'000'000;
    release_time_slice();  // the CPU waits for the host through the pause
    EXPECT_GE(page_us, paused_at + 1'000'000);
    EXPECT_FALSE(machine_paused());
    EXPECT_LT(machine_now() - stood, ms(20));  // the idle call's one event, no more
    audio_pump();
    EXPECT_EQ(audio_underruns(), 0u) << "at the resume";
    pump_for_200_ms();
    EXPECT_GT(machine_now() - stood, ms(50));
    EXPECT_EQ(audio_underruns(), 0u);
    audio_shutdown();
    machine_stop();
    paced_set_host(nullptr);
}

TEST_F(EngineTest, LoadingAFilePumpsThroughTheHook) {
    start({});
    ASSERT_EQ(audio_start(), sound_ok);
    WavRecipe spec;
    spec.frames = pcm16(std::vector<int16_t>(300, 1));
    ASSERT_GE(load_sound(write_wav("pumped.wav", spec).c_str()), 0);
    // The first chunk's pump found the card and mixed 50 ms ahead; the
    // later ones found less than 64 samples missing.
    EXPECT_EQ(audio_engine_state().primed, 1u);
    EXPECT_GE(queued(), kPumpLead - kPumpMinimum);
    EXPECT_GE(audio_engine_state().write_pos, kPumpLead);
}

TEST_F(EngineTest, OutputBitsFollowTheStateAndTheCard) {
    struct Case {
        const char* blaster;
        bool card;
        bool record;
        int32_t start_status;
        int32_t bits;
    };
    const Case cases[] = {
        {"A220 I5 D1 H5 T6", true, false, sound_ok, 16},
        {"A220 I5 D1 T6", true, false, sound_ok, 8},
        {"A220 I5 D1 H5", false, false, sound_not_started, 0},
        {nullptr, true, false, sound_not_started, 0},
        {"A220 I5 D1 H5", false, true, sound_not_started, 16},
        {"A220 I7 D3", true, true, sound_ok, 8},
    };
    for (const Case& c : cases) {
        CardSetup setup;
        setup.blaster = c.blaster;
        setup.sound_card = c.card;
        start(setup);
        if (!c.blaster) unsetenv("BLASTER");  // the machine offers its own otherwise
        EXPECT_EQ(audio_output_bits(), 0);
        EXPECT_EQ(c.record ? audio_start_record() : audio_start(), c.start_status) << (c.blaster ? c.blaster : "none");
        EXPECT_EQ(audio_output_bits(), c.bits) << (c.blaster ? c.blaster : "none");
        stop_card_machine();
        EXPECT_EQ(audio_output_bits(), 0);
    }
}

TEST_F(EngineTest, StartFailsOnAnOldCardAndWithoutConventionalMemory) {
    start({});
    machine_sound_card()->set_version(3, 2);
    EXPECT_EQ(audio_start(), sound_old_dsp);
    EXPECT_EQ(audio_started(), 0);
    EXPECT_EQ(audio_start_record(), sound_old_dsp);  // records without the card
    EXPECT_EQ(audio_output_bits(), 16);
    EXPECT_EQ(card_output_active(), 0);
    stop_card_machine();

    start({});
    LowMemoryBlock block;
    while (alloc_low_memory(0x400, &block)) {
    }
    EXPECT_EQ(audio_start(), sound_failed);
    EXPECT_EQ(audio_started(), 0);
    EXPECT_EQ(load_sound("audios\\point.wav"), -1);
}

TEST_F(EngineTest, RecordingQueuesEachBlockToTheCardUntilTheQueueIsFull) {
    struct Case {
        uint32_t queued_first;
        uint32_t queued_after;
    };
    const Case cases[] = {{3800, 3800}, {3780, 4095}};
    for (const Case& c : cases) {
        CardSetup setup;
        setup.port_cost = 0;  // the card stands still
        start(setup);
        ASSERT_EQ(audio_start_record(), sound_ok);
        settle_mixer();
        looped_constant(1234);
        EXPECT_EQ(card_output_active(), 1);
        std::vector<int16_t> block(c.queued_first);
        mix_block(block.data(), c.queued_first);
        EXPECT_EQ(card_queue_fill(), c.queued_first);
        audio_pump();  // feeds nothing while recording
        EXPECT_EQ(card_queue_fill(), c.queued_first);
        mix_block(block.data(), 315);
        EXPECT_EQ(block[314], 1234);  // the recorder gets its block either way
        EXPECT_EQ(card_queue_fill(), c.queued_after) << c.queued_first;
        EXPECT_EQ(ring16(c.queued_first - 1), 1234);
        stop_card_machine();
    }
}

// ---- without a card ---------------------------------------------------------------

class NoCardEngineTest : public NoCardAudioTest {};

TEST_F(NoCardEngineTest, RecordingWithoutCardOnlyFillsTheRecordersBlocks) {
    settle_mixer();
    looped_constant(-2500);
    std::vector<int16_t> block(315, 99);
    for (int n = 0; n < 3; ++n) {
        mix_block(block.data(), 315);
        EXPECT_EQ(block, std::vector<int16_t>(315, -2500));
    }
    audio_pump();
    EXPECT_EQ(card_output_active(), 0);
    EXPECT_EQ(card_queue_fill(), 0u);
    EXPECT_EQ(audio_underruns(), 0u);
    EXPECT_EQ(audio_output_bits(), 16);
}

TEST_F(NoCardEngineTest, CuttingSoundOffContinuesFromTheLastSampleAndDecays) {
    enum Cut { all, one, freed };
    for (Cut cut : {all, one, freed}) {
        settle_mixer();
        const int32_t id = looped_constant(12000);
        std::vector<int16_t> block(315);
        mix_block(block.data(), 315);
        ASSERT_EQ(block[314], 12000);
        if (cut == all) stop_all_sounds();
        if (cut == one) stop_sound(id);
        if (cut == freed) free_sound(id);
        std::vector<int16_t> after(630);
        mix_block(after.data(), 315);
        mix_block(after.data() + 315, 315);
        for (int i = 0; i < 630; ++i) {
            const int expected = i < 512 ? 12000 * (512 - i) / 512 : 0;
            ASSERT_EQ(after[i], expected) << "cut " << cut << " sample " << i;
        }
        free_sample(id);
    }
}

TEST(EngineNotStarted, BlocksAreSilentAndNothingIsActive) {
    ASSERT_EQ(audio_started(), 0);
    std::vector<int16_t> block(315, 7);
    mix_block(block.data(), 315);
    EXPECT_EQ(block, std::vector<int16_t>(315, 0));
    audio_pump();
    EXPECT_EQ(card_output_active(), 0);
    EXPECT_EQ(card_queue_fill(), 0u);
    EXPECT_EQ(audio_output_bits(), 0);
}

// ---- what the card plays ----------------------------------------------------------

struct Capture final : AudioOut {
    std::vector<int16_t> samples;
    void play(const int16_t* s, size_t n) override { samples.insert(samples.end(), s, s + n); }
};

TEST_F(EngineTest, TheCardPlaysWhatTheEngineMixed) {
    struct Case {
        const char* blaster;
        bool eight_bit;
    };
    const Case cases[] = {{"A220 I5 D1 H5 T6", false}, {"A240 I10 D3", true}};
    for (const Case& c : cases) {
        Capture capture;
        CardSetup setup;
        setup.blaster = c.blaster;
        setup.capture = &capture;
        start(setup);
        ASSERT_EQ(audio_start(), sound_ok);
        ASSERT_EQ(audio_output_bits(), c.eight_bit ? 8 : 16);
        settle_mixer();
        std::vector<int16_t> known;
        for (int i = 0; i < 3000; ++i) known.push_back(static_cast<int16_t>(1000 + (i * 37) % 20000 - (i % 2) * 15000));
        ASSERT_EQ(play_sound(put_sample(known)), 0);
        for (int frame = 0; frame < 40; ++frame) {
            machine_run_for(ms(14));
            audio_pump();
        }
        EXPECT_EQ(audio_underruns(), 0u);
        stop_card_machine();

        const std::vector<int16_t>& played = capture.samples;
        ASSERT_GT(played.size(), 22050u * 55 / 100);
        size_t start_at = 0;
        while (start_at < played.size() && played[start_at] == 0) ++start_at;
        ASSERT_LT(start_at + known.size(), played.size());
        for (size_t i = 0; i < known.size(); ++i) {
            const int16_t expected = c.eight_bit ? static_cast<int16_t>((((known[i] + 32768) >> 8) - 128) * 256) : known[i];
            ASSERT_EQ(played[start_at + i], expected) << c.blaster << " sample " << i;
        }
        for (size_t i = start_at + known.size(); i < played.size(); ++i) ASSERT_EQ(played[i], 0) << i;
    }
}

}  // namespace
