// Writing S3M modules: a module described as plain records (header values,
// orders, instruments with their sample bytes, patterns as cells) laid out as
// the format wants it, with 16-byte aligned parapointers and packed rows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace s3m {

constexpr int kChannels = 32;
constexpr int kRows = 64;

constexpr uint8_t kNoNote = 255;
constexpr uint8_t kNoteOff = 254;
constexpr uint8_t kNoVolume = 255;

// Sample flags of an instrument header.
constexpr uint8_t kLoop = 1;
constexpr uint8_t kStereo = 2;
constexpr uint8_t kSixteenBit = 4;

// Header sample formats.
constexpr uint16_t kSignedSamples = 1;
constexpr uint16_t kUnsignedSamples = 2;

// Effect command number of a letter A..Z.
constexpr uint8_t cmd(char letter) { return static_cast<uint8_t>(letter - 'A' + 1); }
// Note byte: octave in the high nibble, semitone 0..11 in the low one.
constexpr uint8_t note(int octave, int semitone) { return static_cast<uint8_t>((octave << 4) | semitone); }

// One pattern cell. A note or an instrument, a volume, a command are
// written when they are not their "none" values.
struct Cell {
    uint8_t note = kNoNote;
    uint8_t instrument = 0;
    uint8_t volume = kNoVolume;
    uint8_t command = 0;
    uint8_t info = 0;
};

struct Pattern {
    std::array<std::array<Cell, kChannels>, kRows> rows{};
    int row_count = kRows;  // rows written; fewer makes a short pattern
};

struct Instrument {
    uint8_t type = 1;              // 1 sample, 0 empty
    std::string filename;          // 12 characters at most
    std::string name;              // 28 characters at most
    uint32_t length = 0;           // frames
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;
    uint8_t volume = 64;
    uint8_t packing = 0;
    uint8_t flags = 0;             // kLoop | kStereo | kSixteenBit
    uint32_t c2_speed = 8363;
    std::vector<uint8_t> data;     // sample bytes exactly as stored in the file
};

struct Module {
    std::string title;             // 28 characters at most
    uint16_t flags = 0;
    uint16_t creator_version = 0x1320;
    uint16_t sample_format = kUnsignedSamples;
    uint8_t global_volume = 64;
    uint8_t initial_speed = 6;
    uint8_t initial_tempo = 125;
    uint8_t master_volume = 48;    // bit 7 would mean stereo
    std::array<uint8_t, kChannels> channel_settings;
    std::vector<uint8_t> orders;
    std::vector<Instrument> instruments;
    std::vector<Pattern> patterns;

    Module() { channel_settings.fill(255); }
};

// Stores frames (left, and right for a stereo sample) in the module's sample
// format as 8-bit or 16-bit data, and sets length and flags to match. 8-bit
// data are the frames rounded to the nearest step; 16-bit data are stored
// half an 8-bit step up, so that a player keeping only their high byte
// rounds too. Either way the 8-bit form carries no offset.
void set_sample_frames(Instrument& instrument, const std::vector<int16_t>& left, const std::vector<int16_t>* right,
                       bool sixteen_bit, uint16_t sample_format);

// The packed rows of a pattern, without the length word.
std::vector<uint8_t> pack_pattern(const Pattern& pattern);

// A note by name: "C-4", "F#3" (sharps only), "^^" for note off.
uint8_t note_named(const char* name);

// Editing a module's patterns by song row (pattern * 64 + row). A cell takes
// one command: placing a second, different one is counted as a clash.
class Score {
public:
    Score(Module& module, int patterns);
    Cell& at(int song_row, int channel);
    void note(int song_row, int channel, uint8_t pitch, uint8_t instrument, uint8_t volume = kNoVolume);
    void off(int song_row, int channel);
    void volume(int song_row, int channel, uint8_t volume);
    void effect(int song_row, int channel, char command, uint8_t info);
    // The same command on every row of [from, to).
    void effect_rows(int from, int to, int channel, char command, uint8_t info);
    bool has_note(int song_row, int channel);
    int rows() const { return static_cast<int>(module_.patterns.size()) * kRows; }
    int clashes() const { return clashes_; }

private:
    Module& module_;
    int clashes_ = 0;
};

// The whole file.
std::vector<uint8_t> write_module(const Module& module);
bool write_module_file(const Module& module, const std::string& path);

}  // namespace s3m
