// Voices, stealing, ramps, the block mixer and the sound operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_testing.h"
#include "audio/sound.h"
#include "audio/wav.h"
#include "audio_test_support.h"

using namespace audio_test;

namespace {

// The tests put samples into slots, start them on the four voices and pull blocks with mix, which
// moves the voices on by as many samples as it renders. Sample ids name slots, while voice_at
// looks at the voices themselves.
class SoundTest : public NoCardAudioTest {};

std::vector<int16_t> constant(size_t n, int16_t v) { return std::vector<int16_t>(n, v); }

// ---- choosing and stealing voices --------------------------------------------

TEST_F(SoundTest, FifthPlayStealsTheOldestVoiceAndLeavesTheOthers) {
    const int32_t id = put_sample(constant(50000, 100));
    for (int i = 0; i < 4; ++i) ASSERT_EQ(play_sound(id), 0);
    uint32_t before[4];
    // Sequence numbers grow by one with each start, so the lowest marks the oldest voice.
    for (int i = 0; i < 4; ++i) before[i] = voice_at(i)->sequence;
    mix(100);  // the first four have moved on
    ASSERT_EQ(play_sound(id), 0);
    // Voice 0 had the lowest number and is restarted from frame 0 under the next one, while the
    // other three keep their numbers and positions.
    EXPECT_EQ(voice_at(0)->sequence, before[3] + 1);
    EXPECT_EQ(voice_at(0)->position, 0u);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(voice_at(i)->sequence, before[i]);
        EXPECT_EQ(voice_at(i)->position, 100u);
        EXPECT_EQ(voice_at(i)->active, 1);
    }
}

TEST_F(SoundTest, ProtectedVoicesAreNeverStolen) {
    const int32_t a = put_sample(constant(1000, 1));
    const int32_t b = put_sample(constant(1000, 2));
    // Voices 0 and 1 protected, 2 and 3 not, started in that order.
    ASSERT_EQ(play_sound_ex(a, kSoundProtected, 256), 0);
    ASSERT_EQ(play_sound_ex(a, kSoundProtected | kSoundLoop, 256), 0);
    ASSERT_EQ(play_sound(a), 0);
    ASSERT_EQ(play_sound(a), 0);
    // Voice 2 is the older unprotected one, then voice 3, then 2 again.
    const int expected[] = {2, 3, 2};
    for (int victim : expected) {
        // Read before the call, this is the number that the next started voice will carry, so
        // finding it on the victim proves which voice was taken.
        const uint32_t next = voice_sequence();
        ASSERT_EQ(play_sound(b), 0);
        EXPECT_EQ(voice_at(victim)->sequence, next);
        EXPECT_EQ(voice_at(victim)->sample_id, b);
    }
    EXPECT_EQ(voice_at(0)->sample_id, a);
    EXPECT_EQ(voice_at(1)->sample_id, a);
}

TEST_F(SoundTest, FourProtectedVoicesRefuseAStartAndChangeNothing) {
    const int32_t id = put_sample(constant(1000, 1));
    for (int i = 0; i < 4; ++i) ASSERT_EQ(play_sound_ex(id, kSoundProtected, 200), 0);
    // Copies, not pointers, so that the state before the refused start survives for the comparison
    // below. That comparison is bytewise and so takes in every field of Voice.
    Voice before[4];
    for (int i = 0; i < 4; ++i) before[i] = *voice_at(i);
    const uint32_t sequence = voice_sequence();
    EXPECT_EQ(play_sound(id), sound_no_voice);
    // A refused start uses up no sequence number, so the order of age among the voices is not
    // disturbed.
    EXPECT_EQ(voice_sequence(), sequence);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&before[i], voice_at(i), sizeof(Voice)), 0);
}

TEST_F(SoundTest, InvalidIdsAreReportedByThePlayOperationsOnly) {
    const int32_t id = put_sample(constant(10, 1));
    // -1 lies below the valid ids, and id + 1 names a slot in which this test has put nothing.
    for (int32_t bad : {-1, 32, id + 1}) {
        EXPECT_EQ(play_sound(bad), sound_no_sample) << bad;
        EXPECT_EQ(play_sound_full(bad, 0, 256, 256), sound_no_sample) << bad;
        SoundInfo info;
        EXPECT_EQ(sound_info(bad, &info), sound_no_sample) << bad;
        // These three have no error to report, so the test only requires that they leave no voice
        // playing.
        stop_sound(bad);
        set_sound_volume(bad, 10);
        free_sound(bad);
    }
    EXPECT_EQ(voices_playing(), 0);
}

// ---- ramps ---------------------------------------------------------------------

TEST_F(SoundTest, SilentLoopRampsUpToNinetyOverFourSeconds) {
    const int32_t id = put_sample(constant(1000, 10000), 0x8000);
    ASSERT_EQ(play_sound_full(id, kSoundLoop | kSoundProtected, 0, 380), 0);
    ramp_sound_volume(id, 90, 4000);
    const Voice& v = *voice_at(0);
    // Volumes carry 16 fractional bits and 4000 ms are 88200 samples. 90 << 16 is 5898240, and
    // divided by 88200 that is 66.87, cut to 66.
    EXPECT_EQ(v.volume_step, 66);
    EXPECT_EQ(v.volume_ramp_left, 88200);

    // One sample short of the end: 66 * 88199 is 5821134, which reads as volume 88.
    const std::vector<int16_t> first = mix(88199);
    EXPECT_EQ(first[0], 0);  // silent at the start
    EXPECT_EQ(v.volume_ramp_left, 1);
    EXPECT_EQ(v.volume, 66 * 88199);
    EXPECT_EQ(sound_volume(id), (66 * 88199) >> 16);

    // Steps of 66 alone would end 77040 short of the target because of the cut division. The last
    // sample of the ramp therefore sets the target itself.
    mix(1);
    EXPECT_EQ(v.volume_ramp_left, 0);
    EXPECT_EQ(v.volume, 90 << 16);
    EXPECT_EQ(sound_volume(id), 90);
    EXPECT_EQ(sound_playing(id), 1);
    // From now on the steady path plays it at 90/256.
    EXPECT_EQ(mix(4)[3], (10000 * ((90 << 16) >> 9)) >> 15);
}

TEST_F(SoundTest, RampToZeroEndsTheVoiceOnItsLastSample) {
    const int32_t id = put_sample(constant(100, 1000));
    ASSERT_EQ(play_sound_ex(id, kSoundLoop, 256), 0);
    ramp_sound_volume(id, 0, 2000);
    // 2000 ms are 44100 samples, so this stops with one sample of the ramp left.
    mix(44099);
    EXPECT_EQ(sound_playing(id), 1);
    // The 44100th sample is the last one; the rest of the block stays as it was.
    const std::vector<int16_t> block = mix(10, 7);
    EXPECT_EQ(sound_playing(id), 0);
    EXPECT_NE(block[0], 7);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(block[i], 7) << i;
}

TEST_F(SoundTest, ZeroLengthRampToZeroEndsAtOnceButZeroVolumeDoesNot) {
    const int32_t id = put_sample(constant(100, 1000));
    ASSERT_EQ(play_sound_ex(id, kSoundLoop, 256), 0);
    // Volume 0 set directly keeps the loop running in silence, so it can be raised again later.
    // Only a ramp that arrives at 0 ends the voice, and with zero length it does so without
    // waiting for a mix.
    set_sound_volume(id, 0);
    EXPECT_EQ(sound_playing(id), 1);
    EXPECT_EQ(mix(3), constant(3, 0));
    ramp_sound_volume(id, 0, 0);
    EXPECT_EQ(sound_playing(id), 0);
}

TEST_F(SoundTest, SlowPitchRampMovesOneUnitPerSampleAndStopsAtTheTarget) {
    const int32_t id = put_sample(constant(100000, 1));
    ASSERT_EQ(play_sound(id), 0);
    // The pitch has 8 fractional bits, so going from 256 to 260 takes 1024 units. Spread over
    // 22050 samples that is less than one unit each, and the step is raised to 1 so that the pitch
    // moves at all.
    ramp_sound_pitch(id, 260, 1000);
    const Voice& v = *voice_at(0);
    EXPECT_EQ(v.pitch_step, 1);
    EXPECT_EQ(v.pitch_ramp_left, 22050);
    mix(1023);
    EXPECT_EQ(v.pitch, 0x10000 + 1023);
    EXPECT_NE(v.pitch_ramp_left, 0);
    // The pitch is now just under 260, at 259.996, and the step uses its whole part: 0x10300.
    EXPECT_EQ(v.step, (259u * 0x10000u) >> 8);  // only whole pitch units count
    mix(1);
    // The target is reached after 1024 samples, so the ramp ends at once, although 21026 samples
    // of its planned length remain.
    EXPECT_EQ(v.pitch_ramp_left, 0);
    EXPECT_EQ(v.pitch, 260 << 8);
    EXPECT_EQ(v.step, (260u * 0x10000u) >> 8);
    EXPECT_EQ(sound_pitch(id), 260);
}

TEST_F(SoundTest, RampedPitchAndVolumeClampToTheirRanges) {
    const int32_t id = put_sample(constant(100, 1));
    // Volume is held to 0..256 and pitch to 16..2048, where 256 is the normal rate, so playback
    // runs from a sixteenth of it to eight times. The starting call and the later changes apply
    // the same limits.
    ASSERT_EQ(play_sound_full(id, 0, 999, 5), 0);
    EXPECT_EQ(sound_volume(id), 256);
    EXPECT_EQ(sound_pitch(id), 16);
    // A ramp of zero length takes effect at once, so no mix is needed before the query.
    ramp_sound_pitch(id, 9999, 0);
    EXPECT_EQ(sound_pitch(id), 2048);
    set_sound_volume(id, -5);
    EXPECT_EQ(sound_volume(id), 0);
}

// ---- mixing ----------------------------------------------------------------------

TEST_F(SoundTest, DoubleRateSamplePlaysEveryOtherFrameWithoutInterpolation) {
    std::vector<int16_t> frames;
    for (int i = 0; i < 64; ++i) frames.push_back(static_cast<int16_t>(i * 100));
    WavRecipe spec;
    spec.rate = 44100;
    spec.frames = pcm16(frames);
    const int32_t id = load_sound(write_wav("44k.wav", spec).c_str());
    ASSERT_GE(id, 0);
    // 44100 / 22050 in 16.16 fixed point: two source frames for each output sample. The fraction
    // then stays 0, and output i is frame 2 * i.
    EXPECT_EQ(sample_slot(id)->unity_step, 0x20000u);
    ASSERT_EQ(play_sound(id), 0);
    const std::vector<int16_t> out = mix(8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], i * 200) << i;
    EXPECT_EQ(voice_at(0)->fraction, 0u);
}

TEST_F(SoundTest, InterpolationAtTheLastFrameDependsOnTheLoop) {
    // Half-frame steps over {0, 1000}: the value between the last frame and
    // the next is the first frame for a loop, the last frame itself otherwise.
    struct Case {
        uint32_t flags;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        {0, {0, 500, 1000, 1000, 0, 0}},
        {kSoundLoop, {0, 500, 1000, 500, 0, 500}},
    };
    for (const Case& c : cases) {
        const int32_t id = put_sample({0, 1000}, 0x8000);
        ASSERT_EQ(play_sound_ex(id, c.flags, 256), 0);
        EXPECT_EQ(mix(6), c.expected) << "flags " << c.flags;
        free_sample(id);
    }
}

TEST_F(SoundTest, OneShotEndingMidBlockLeavesTheRestOfTheBlock) {
    const int32_t id = put_sample({10, 20, 30, 40, 50});
    ASSERT_EQ(play_sound(id), 0);
    // The voice adds to what the block already holds, here 100, and leaves the three samples after
    // its end untouched.
    EXPECT_EQ(mix(8, 100), (std::vector<int16_t>{110, 120, 130, 140, 150, 100, 100, 100}));
    EXPECT_EQ(sound_playing(id), 0);
    EXPECT_EQ(voices_playing(), 0);
}

TEST_F(SoundTest, SumsSaturateAtBothEnds) {
    struct Case {
        int16_t a, b, music, expected;
    };
    const Case cases[] = {
        {30000, 30000, 0, 32767},
        {-30000, -30000, 0, -32768},
        {20000, 0, 20000, 32767},
        {-20000, 0, -20000, -32768},
        {30000, -30000, 5000, 2767},  // clipped after the first voice, not at the end
    };
    for (const Case& c : cases) {
        const int32_t a = put_sample(constant(10, c.a));
        const int32_t b = put_sample(constant(10, c.b));
        ASSERT_EQ(play_sound(a), 0);
        ASSERT_EQ(play_sound(b), 0);
        EXPECT_EQ(mix(1, c.music)[0], c.expected) << c.a << " + " << c.b << " + " << c.music;
        // Both voices are stopped before their samples are freed, and the next case starts with
        // all four voices idle.
        stop_all_voices();
        free_sample(a);
        free_sample(b);
    }
}

TEST_F(SoundTest, GainScalesByVolumeOver256) {
    const int32_t id = put_sample(constant(10, -1000));
    ASSERT_EQ(play_sound_ex(id, 0, 128), 0);
    // Volume 128 becomes a gain of 16384 out of 32768, exactly one half.
    EXPECT_EQ(mix(1)[0], -500);
}

// ---- queries -------------------------------------------------------------------------

TEST_F(SoundTest, PositionInMillisecondsFollowsTheNewestVoice) {
    // A step of half a frame per sample matches 11025 Hz against the 22050 Hz output, so 22050
    // mixed samples move the voice by 11025 frames, which is one second.
    const int32_t id = put_sample(constant(30000, 1), 0x8000, 11025);
    ASSERT_EQ(play_sound(id), 0);
    mix(22050);
    EXPECT_EQ(voice_at(0)->position, 11025u);
    EXPECT_EQ(sound_position_ms(id), 1000u);
    ASSERT_EQ(play_sound(id), 0);  // the newer voice is at 0
    EXPECT_EQ(sound_position_ms(id), 0u);
    // The frame count, 3307505512, just fits in 32 bits, but multiplied by 1000 it does not, so
    // the conversion needs wider arithmetic. The 5512 odd frames are 499.95 ms, cut to 499.
    EXPECT_EQ(ms_of(11025u * 300000u + 5512u, 11025), 300000u * 1000u + 499u);
}

TEST_F(SoundTest, SoundInfoDescribesTheSlot) {
    WavRecipe spec;
    spec.bits = 8;
    spec.rate = 11025;
    spec.frames = std::vector<uint8_t>(5513, 0x80);
    const int32_t id = load_sound(write_wav("info.wav", spec).c_str());
    ASSERT_GE(id, 0);
    SoundInfo info;
    ASSERT_EQ(sound_info(id, &info), sound_ok);
    EXPECT_EQ(info.rate, 11025u);
    EXPECT_EQ(info.bits, 8u);
    EXPECT_EQ(info.frame_count, 5513u);
    // 5513 frames at 11025 Hz last 500.05 ms, and the fraction is dropped.
    EXPECT_EQ(info.duration_ms, 500u);
}

// ---- preloading ---------------------------------------------------------------------

std::string small_wav(const std::string& name) {
    WavRecipe spec;
    spec.frames = pcm16({1, 2, 3, 4});
    return write_wav(name, spec);
}

// Only the letters a to z change. Digits, separators and the rest of the path stay as they are.
std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

TEST_F(SoundTest, PreloadedSampleIsHandedToOneCallerAtATime) {
    const std::string path = small_wav("preload.wav");
    const int32_t preloaded = preload_sound(path.c_str());
    ASSERT_GE(preloaded, 0);
    EXPECT_EQ(preload_count(), 1);

    // Found whatever the letter case, and marked in use.
    EXPECT_EQ(load_sound(upper(path).c_str()), preloaded);
    EXPECT_EQ(preload_entry(0)->in_use, 1);
    // A second caller gets a fresh copy from the disk.
    const int32_t copy = load_sound(path.c_str());
    ASSERT_GE(copy, 0);
    EXPECT_NE(copy, preloaded);

    // Giving back the preloaded one keeps it loaded for the next caller.
    ASSERT_EQ(play_sound(preloaded), 0);
    // For a preloaded sample this stops its voices and clears in_use but keeps the data. For the
    // copy, further down, the same call releases the data as well.
    free_sound(preloaded);
    EXPECT_EQ(sound_playing(preloaded), 0);
    EXPECT_NE(sample_slot(preloaded)->data, nullptr);
    EXPECT_EQ(preload_entry(0)->in_use, 0);
    // This takes the preloaded sample again. The last load of the test depends on it: with the
    // entry in use, that load has to go to the disk and needs a slot.
    EXPECT_EQ(load_sound(path.c_str()), preloaded);

    // The copy is released outright, and its slot is the next one taken.
    free_sound(copy);
    EXPECT_EQ(sample_slot(copy)->data, nullptr);
    EXPECT_EQ(load_sound(path.c_str()), copy);
}

TEST_F(SoundTest, PreloadNameMustBeShorterThanSixtyFourCharacters) {
    // Paths of exactly 63 and 64 characters, both existing files.
    const std::string base = temp_path("");
    // path_of subtracts the length of base and 4 from the wanted length in unsigned arithmetic, so
    // a long temporary path would wrap around. This bound rules that out.
    ASSERT_LT(base.size(), 50u);
    auto path_of = [&](size_t length) { return base + std::string(length - base.size() - 4, 'n') + ".wav"; };
    const std::string p63 = path_of(63), p64 = path_of(64);
    for (const std::string& p : {p63, p64}) {
        WavRecipe spec;
        spec.frames = pcm16({1});
        // The name goes in without the leading base, while the preload calls below use the full
        // path.
        write_file(p.substr(base.size()), wav_bytes(spec));
    }
    // Loading returns an id from 0 up, or an error code with its sign turned, so one value tells
    // both. The refusal also has to leave slot 0 empty.
    EXPECT_EQ(preload_sound(p64.c_str()), -sound_no_room);
    EXPECT_EQ(preload_count(), 0);
    EXPECT_EQ(sample_slot(0)->data, nullptr);
    EXPECT_GE(preload_sound(p63.c_str()), 0);
    // The stored name is complete: 63 characters and the terminating null take 64 bytes.
    EXPECT_STREQ(preload_entry(0)->name, p63.c_str());
}

TEST_F(SoundTest, FailedPreloadAddsNothing) {
    EXPECT_EQ(preload_sound(temp_path("missing.wav").c_str()), -sound_cannot_open);
    EXPECT_EQ(preload_count(), 0);
}

TEST_F(SoundTest, ShutdownDropsThePreloadTableAndTheSamples) {
    const int32_t id = preload_sound(small_wav("drop.wav").c_str());
    ASSERT_GE(id, 0);
    audio_shutdown();
    EXPECT_EQ(preload_count(), 0);
    EXPECT_EQ(sample_slot(id)->data, nullptr);
    // The checks come before this call, so they see the state that the shutdown itself left.
    audio_start_record();
}

// ---- before the start, and observing --------------------------------------------------

TEST(SoundNotStarted, OperationsAreHarmless) {
    // This test uses no fixture, so nothing here starts the engine. If it were already running,
    // the results below would mean nothing, and the test stops.
    ASSERT_EQ(audio_started(), 0);
    // Kept to show at the end that none of these calls asks for a de-click while the engine is not
    // started.
    const uint32_t declick = audio_engine_state().declick_pending;
    EXPECT_EQ(load_sound("audios\\point.wav"), -1);
    EXPECT_EQ(preload_sound("audios\\point.wav"), -1);
    EXPECT_EQ(play_sound(0), sound_not_started);
    EXPECT_EQ(play_sound_ex(0, 0, 1), sound_not_started);
    EXPECT_EQ(play_sound_full(0, 0, 1, 1), sound_not_started);
    SoundInfo info;
    EXPECT_EQ(sound_info(0, &info), sound_not_started);
    EXPECT_EQ(sound_volume(0), 0);
    EXPECT_EQ(sound_pitch(0), 0);
    EXPECT_EQ(sound_playing(0), 0);
    EXPECT_EQ(sound_position_ms(0), 0u);
    EXPECT_EQ(voices_playing(), 0);
    free_sound(0);
    stop_sound(0);
    stop_all_sounds();
    ramp_sound_volume(0, 1, 1);
    EXPECT_EQ(preload_count(), 0);
    EXPECT_EQ(audio_engine_state().declick_pending, declick);
}

// record_call is given nothing but the call itself, so it collects into this global. A test that
// uses it has to clear it first.
std::vector<std::string> recorded;

void record_call(const SoundCall& call) {
    // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict on
    // " " + std::string temporaries.
    std::string s = call.operation;
    // Calls without a file name have a null path and go straight on to their numbers, as in
    // "free_sound 3".
    if (call.path) {
        s += ' ';
        s += call.path;
    }
    for (int i = 0; i < call.arg_count; ++i) {
        s += ' ';
        s += std::to_string(call.args[i]);
    }
    recorded.push_back(s);
}

TEST_F(SoundTest, ObserverSeesEveryCallInOrderWithItsArguments) {
    recorded.clear();
    set_sound_call_observer(record_call);
    const int32_t id = load_sound("no such file");
    // Slot 3 holds no sample. The observer is told of calls whatever their outcome, so failing
    // ones belong to the record too.
    play_sound_full(3, 3, 0, 380);
    ramp_sound_volume(3, 90, 4000);
    ramp_sound_pitch(3, 760, 5000);
    free_sound(3);
    // Taking the observer away first keeps stop_all_sounds out of the record and leaves none
    // behind for later tests.
    set_sound_call_observer(nullptr);
    stop_all_sounds();
    EXPECT_EQ(id, -sound_cannot_open);
    EXPECT_EQ(recorded, (std::vector<std::string>{"load_sound no such file", "play_sound_full 3 3 0 380",
                                                  "ramp_sound_volume 3 90 4000", "ramp_sound_pitch 3 760 5000",
                                                  "free_sound 3"}));
}

}  // namespace
