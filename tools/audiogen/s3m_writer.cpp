// Lays a module out as an S3M file: the 96-byte header, the order list and
// the parapointers, then the instrument headers, the packed patterns and the
// sample data, each block starting on a 16-byte boundary.
#include "s3m_writer.h"

#include <algorithm>
#include <cstdio>

namespace s3m {

namespace {

constexpr size_t kHeaderBytes = 96;
constexpr size_t kInstrumentHeaderBytes = 80;

void put8(std::vector<uint8_t>& out, size_t at, uint8_t v) { out[at] = v; }

void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    put16(out, at, v & 0xFFFF);
    put16(out, at + 2, v >> 16);
}

// Stops at the shorter of the text and the field, so a text that fills the field ends without a
// zero.
void put_text(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t size) {
    for (size_t i = 0; i < size && i < text.size(); ++i) out[at + i] = static_cast<uint8_t>(text[i]);
}

// Appends `size` zero bytes and returns where they start.
size_t reserve(std::vector<uint8_t>& out, size_t size) {
    size_t at = out.size();
    out.resize(at + size, 0);
    return at;
}

void align16(std::vector<uint8_t>& out) {
    while (out.size() % 16 != 0) out.push_back(0);
}

// Pointers count units of 16 bytes, so the offset must be aligned already: 0x1230 becomes 0x123.
// Sixteen bits reach offsets below 1 MiB.
uint16_t parapointer(size_t offset) { return static_cast<uint16_t>(offset >> 4); }

void push_le16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void append_frames(std::vector<uint8_t>& out, const std::vector<int16_t>& frames, bool sixteen_bit, bool is_signed) {
    for (int16_t frame : frames) {
        // Half a step up, so that dropping the low byte rounds to nearest.
        const int16_t v = static_cast<int16_t>(std::min(frame + 128, 32767));
        if (sixteen_bit) {
            push_le16(out, is_signed ? static_cast<uint16_t>(v) : static_cast<uint16_t>(v + 32768));
        } else {
            // A frame of 200 has become 328, whose high byte is 1, while 100 has become 228 and
            // gives 0. The cap at 32767 keeps the loudest frames from wrapping to negative.
            int8_t high = static_cast<int8_t>(v >> 8);
            out.push_back(is_signed ? static_cast<uint8_t>(high) : static_cast<uint8_t>(high + 128));
        }
    }
}

}  // namespace

// The channels are stored one after the other, not interleaved. Only left sets the length, so
// right must have as many frames. The format passed here has to be the module's own, because
// write_module copies the bytes unchanged.
void set_sample_frames(Instrument& instrument, const std::vector<int16_t>& left, const std::vector<int16_t>* right,
                       bool sixteen_bit, uint16_t sample_format) {
    const bool is_signed = sample_format == kSignedSamples;
    instrument.data.clear();
    append_frames(instrument.data, left, sixteen_bit, is_signed);
    if (right != nullptr) append_frames(instrument.data, *right, sixteen_bit, is_signed);
    instrument.length = static_cast<uint32_t>(left.size());
    instrument.flags = static_cast<uint8_t>((instrument.flags & kLoop) | (sixteen_bit ? kSixteenBit : 0) |
                                            (right != nullptr ? kStereo : 0));
}

// Each used cell becomes a byte with the channel in the low five bits and flags above, followed by
// the fields those flags announce. A note and a volume on channel 3 give 3 | 0x20 | 0x40 = 0x63,
// then note, instrument and volume.
std::vector<uint8_t> pack_pattern(const Pattern& pattern) {
    std::vector<uint8_t> out;
    for (int r = 0; r < pattern.row_count && r < kRows; ++r) {
        for (int c = 0; c < kChannels; ++c) {
            const Cell& cell = pattern.rows[r][c];
            uint8_t what = static_cast<uint8_t>(c);
            // Note and instrument share one flag and travel together, so an instrument alone is
            // written with kNoNote before it.
            if (cell.note != kNoNote || cell.instrument != 0) what |= 0x20;
            if (cell.volume != kNoVolume) what |= 0x40;
            if (cell.command != 0) what |= 0x80;
            // An empty cell must be skipped: on channel 0 its byte would be 0, which marks the end
            // of the row.
            if (what == c) continue;
            out.push_back(what);
            if (what & 0x20) {
                out.push_back(cell.note);
                out.push_back(cell.instrument);
            }
            if (what & 0x40) out.push_back(cell.volume);
            if (what & 0x80) {
                out.push_back(cell.command);
                out.push_back(cell.info);
            }
        }
        out.push_back(0);
    }
    return out;
}

// The pointer tables and instrument headers are reserved as zeros first and patched once the
// blocks they refer to have a place. Positions are kept as offsets, since growing `out` may move
// its memory.
std::vector<uint8_t> write_module(const Module& module) {
    std::vector<uint8_t> orders = module.orders;
    if (orders.size() % 2 != 0) orders.push_back(255);  // the order count is kept even
    const size_t instrument_count = module.instruments.size();
    const size_t pattern_count = module.patterns.size();

    std::vector<uint8_t> out(kHeaderBytes, 0);
    put_text(out, 0, module.title, 28);
    put8(out, 28, 0x1A);
    put8(out, 29, 16);
    put16(out, 32, static_cast<uint32_t>(orders.size()));
    put16(out, 34, static_cast<uint32_t>(instrument_count));
    put16(out, 36, static_cast<uint32_t>(pattern_count));
    put16(out, 38, module.flags);
    put16(out, 40, module.creator_version);
    put16(out, 42, module.sample_format);
    put_text(out, 44, "SCRM", 4);
    put8(out, 48, module.global_volume);
    put8(out, 49, module.initial_speed);
    put8(out, 50, module.initial_tempo);
    put8(out, 51, module.master_volume);
    put8(out, 52, 16);  // click removal channels
    for (int c = 0; c < kChannels; ++c) put8(out, 64 + c, module.channel_settings[c]);
    out.insert(out.end(), orders.begin(), orders.end());
    const size_t instrument_pointers = reserve(out, 2 * instrument_count);
    const size_t pattern_pointers = reserve(out, 2 * pattern_count);
    align16(out);

    std::vector<size_t> headers(instrument_count);
    for (size_t i = 0; i < instrument_count; ++i) {
        // 80 is five times 16, so headers laid end to end stay aligned without padding.
        headers[i] = reserve(out, kInstrumentHeaderBytes);
        put16(out, instrument_pointers + 2 * i, parapointer(headers[i]));
    }

    for (size_t p = 0; p < pattern_count; ++p) {
        const std::vector<uint8_t> packed = pack_pattern(module.patterns[p]);
        // Taken before the length word is pushed, because the pointer has to lead to that word.
        put16(out, pattern_pointers + 2 * p, parapointer(out.size()));
        // The length counts its own two bytes; two zero bytes after the rows
        // keep a reader that takes it for the data length inside the block.
        push_le16(out, static_cast<uint16_t>(packed.size() + 2));
        out.insert(out.end(), packed.begin(), packed.end());
        out.push_back(0);
        out.push_back(0);
        align16(out);
    }

    for (size_t i = 0; i < instrument_count; ++i) {
        const Instrument& inst = module.instruments[i];
        const size_t h = headers[i];
        uint32_t data_pointer = 0;
        if (!inst.data.empty()) {
            data_pointer = static_cast<uint32_t>(out.size() >> 4);
            out.insert(out.end(), inst.data.begin(), inst.data.end());
            align16(out);
        }
        put8(out, h + 0, inst.type);
        put_text(out, h + 1, inst.filename, 12);
        // The sample pointer has 24 bits, with its high byte stored ahead of the low word: data at
        // 0x123450 has pointer 0x12345, written as 0x01 and then 0x2345.
        put8(out, h + 13, static_cast<uint8_t>(data_pointer >> 16));
        put16(out, h + 14, data_pointer & 0xFFFF);
        put32(out, h + 16, inst.length);
        put32(out, h + 20, inst.loop_start);
        put32(out, h + 24, inst.loop_end);
        put8(out, h + 28, inst.volume);
        put8(out, h + 30, inst.packing);
        put8(out, h + 31, inst.flags);
        put32(out, h + 32, inst.c2_speed);
        put_text(out, h + 48, inst.name, 28);
        if (inst.type == 1) put_text(out, h + 76, "SCRS", 4);
    }
    return out;
}

// Matches two characters against the table, whose index is the semitone, then reads the octave
// digit: "F#3" matches at 6 and gives 0x36. A name that is not in the table gives kNoNote.
uint8_t note_named(const char* name) {
    if (name[0] == '^') return kNoteOff;
    static const char* const letters = "C-C#D-D#E-F-F#G-G#A-A#B-";
    for (int semitone = 0; semitone < 12; ++semitone) {
        if (letters[2 * semitone] == name[0] && letters[2 * semitone + 1] == name[1]) {
            return note(name[2] - '0', semitone);
        }
    }
    return kNoNote;
}

// Keeps a reference, so the module must outlive the score. Existing patterns stay, except those
// beyond the new count.
Score::Score(Module& module, int patterns) : module_(module) { module_.patterns.resize(patterns); }

// Song row 130 is row 2 of pattern 2. A row past the last pattern throws std::out_of_range; the
// channel must be within 0..31 and the row not negative. The reference holds until the pattern
// list is resized.
Cell& Score::at(int song_row, int channel) {
    return module_.patterns.at(song_row / kRows).rows[song_row % kRows][channel];
}

void Score::note(int song_row, int channel, uint8_t pitch, uint8_t instrument, uint8_t volume) {
    Cell& c = at(song_row, channel);
    c.note = pitch;
    c.instrument = instrument;
    if (volume != kNoVolume) c.volume = volume;
}

void Score::off(int song_row, int channel) { at(song_row, channel).note = kNoteOff; }

void Score::volume(int song_row, int channel, uint8_t volume) { at(song_row, channel).volume = volume; }

// The later command wins even when it clashes. Repeating the same command and info is not a clash.
void Score::effect(int song_row, int channel, char command, uint8_t info) {
    Cell& c = at(song_row, channel);
    if (c.command != 0 && (c.command != cmd(command) || c.info != info)) ++clashes_;
    c.command = cmd(command);
    c.info = info;
}

void Score::effect_rows(int from, int to, int channel, char command, uint8_t info) {
    for (int r = from; r < to; ++r) effect(r, channel, command, info);
}

bool Score::has_note(int song_row, int channel) { return at(song_row, channel).note != kNoNote; }

bool write_module_file(const Module& module, const std::string& path) {
    const std::vector<uint8_t> bytes = write_module(module);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes the buffered bytes and can fail by itself, so its result counts. It stands
    // first so that the file is closed even after a short write.
    return std::fclose(file) == 0 && written;
}

}  // namespace s3m
