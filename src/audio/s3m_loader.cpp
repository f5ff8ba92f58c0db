// Reading S3M modules: header, order list, instruments with their sample
// data (kept as unsigned 8-bit mono), packed patterns with a row index, and
// the map from the module's 32 channels to at most 16 playback channels.
#include <cstdlib>
#include <cstring>

#include "audio/music.h"
#include "audio/s3m_module.h"
#include "audio/sound.h"
#include "audio/wav.h"
#include "pc/pc.h"

namespace {

// Sample data passes through a stack buffer of at most this many frames, two bytes each at the
// widest, and the load hook runs between the chunks.
constexpr uint32_t kSampleChunkFrames = 128;
constexpr uint32_t kPatternChunkBytes = 256;
// A zero byte ends a row, so a reader that runs past the packed data meets empty rows. An entry
// cut off after its first byte takes at most five more bytes (2 + 1 + 2), which the padding
// covers.
constexpr uint32_t kPatternPadding = 8;

// What is left of the file's own size for sample and pattern data: a load
// keeps no more of them, together, than the file holds, however many
// headers claim or share the same bytes.
uint64_t load_budget = 0;

// Grants what is left and charges it at once, so the order of calls decides who goes short: with
// 1000 left, two requests for 700 get 700 and 300, and later ones get 0.
uint32_t within_budget(uint64_t wanted) {
    const uint64_t kept = wanted < load_budget ? wanted : load_budget;
    load_budget -= kept;
    return static_cast<uint32_t>(kept);
}

// Seeking past the end normally succeeds; it is the read after it that comes up short and shows
// the damage.
bool seek_to(std::FILE* file, uint32_t offset) {
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

void call_load_hook() {
    if (music_state().load_hook != nullptr) music_state().load_hook();
}

// An override of 1 or 2 decides alone; otherwise the version does. Version 0x1300 gives the
// classic mode with fast slides even without the flag, and 0x4100 is classic although its top
// digit is 4. Fast slides exist only in the classic mode.
void choose_mode(MusicState& s, uint16_t flags, uint16_t version) {
    bool fast = (flags & 0x40) != 0 || version == 0x1300;
    if (s.mode_override == 2) {
        s.extended_mode = 1;
    } else if (s.mode_override == 1) {
        s.extended_mode = 0;
    } else {
        s.extended_mode = (version & 0xF000) == 0x4000 && version != 0x4100 ? 1 : 0;
    }
    s.fast_volume_slides = s.extended_mode ? 0 : (fast ? 1 : 0);
    s.period_shift = s.extended_mode ? 8 : 0;
}

// Hands out playback channels in module channel order; 255 marks a module channel without one.
// Settings 0, 255, 8 map to 0, 255, 1. Once 16 are taken, the remaining channels stay at 255.
void build_channel_map(MusicState& s, const uint8_t* settings) {
    s.channel_count = 0;
    for (int mc = 0; mc < kModuleChannels; ++mc) {
        s.channel_map[mc] = 255;
        if (settings[mc] < 16 && s.channel_count < kMusicChannels) {
            s.channel_map[mc] = static_cast<uint8_t>(s.channel_count);
            ++s.channel_count;
        }
    }
}

// Reads count parapointers, keeping the first `keep` of them.
void read_parapointers(std::FILE* file, uint32_t count, uint16_t* kept, uint32_t keep) {
    // Surplus entries are read and dropped, since the next table starts right after the last one
    // counted in the file.
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t value = read_u16(file);
        if (i < keep) kept[i] = value;
    }
}

// One converted frame value: the byte itself, or the high byte of a 16-bit
// little-endian pair; signed data is moved to the unsigned range.
uint8_t frame_byte(const uint8_t* frame, uint32_t bytes_per_frame, bool is_signed) {
    uint8_t b = frame[bytes_per_frame - 1];
    // Signed -128, 0 and 127 become 0, 128 and 255, which puts silence at the unsigned zero level.
    return is_signed ? static_cast<uint8_t>(static_cast<int8_t>(b) + 128) : b;
}

// Reads `claimed` frames from `offset`, keeping only as many as the file
// holds there and the load's budget allows: a damaged length field cannot
// make the loader allocate more than the file's own size. A sample of which
// nothing is present is empty.
int32_t read_sample_data(std::FILE* file, Instrument& entry, uint32_t offset, uint32_t claimed,
                         uint32_t bytes_per_frame, uint32_t channels, bool is_signed) {
    MusicState& s = music_state();
    const uint64_t held = bytes_from(file, static_cast<long>(offset)) / bytes_per_frame;
    // Counted in frames, which is also the bytes kept, as each frame ends as one byte: 1000
    // claimed 16-bit frames with 600 bytes left in the file give 300. Stereo is charged once
    // because both channels are mixed into the same block.
    const uint32_t length = within_budget(claimed < held ? claimed : held);
    if (length == 0) {
        entry.looped = 0;
        return audio_ok;
    }
    // sample_bytes never grows past the limit here, so the unsigned subtraction does not wrap.
    if (length > kModuleSampleBudget - s.sample_bytes) return audio_out_of_memory;
    auto* data = static_cast<uint8_t*>(std::malloc(length));
    if (data == nullptr) return audio_out_of_memory;
    entry.sample_data = data;
    s.sample_bytes += length;

    uint8_t chunk[kSampleChunkFrames * 2];
    for (uint32_t k = 0; k < channels; ++k) {
        // The channels lie one after the other, not interleaved, and the second starts after the
        // claimed length, not the shortened one: 1000 claimed 16-bit frames put it 2000 bytes on.
        // The 64-bit sum cannot overflow, and the check below keeps it within a 32-bit long.
        uint64_t start = offset + static_cast<uint64_t>(k) * claimed * bytes_per_frame;
        bool positioned = start <= 0x7FFFFFFF && seek_to(file, static_cast<uint32_t>(start));
        for (uint32_t done = 0; done < length;) {
            uint32_t frames = length - done < kSampleChunkFrames ? length - done : kSampleChunkFrames;
            size_t bytes = static_cast<size_t>(frames) * bytes_per_frame;
            if (!positioned || std::fread(chunk, 1, bytes, file) != bytes) {
                // A short chunk is dropped whole. In the first channel the rest becomes silence;
                // in the second the first channel's values simply stay unmixed.
                if (k == 0) std::memset(data + done, 128, length - done);
                break;
            }
            call_load_hook();
            for (uint32_t i = 0; i < frames; ++i) {
                uint8_t value = frame_byte(chunk + i * bytes_per_frame, bytes_per_frame, is_signed);
                uint8_t& stored = data[done + i];
                // The second channel is averaged into the first: 100 and 201 give 150.
                stored = k == 0 ? value : static_cast<uint8_t>((stored + value) / 2);
            }
            done += frames;
        }
    }
    entry.length = length;
    return audio_ok;
}

int32_t load_instrument(std::FILE* file, Instrument& entry, uint16_t parapointer) {
    MusicState& s = music_state();
    // Cleared first, so that every early return leaves an empty instrument.
    entry.sample_data = nullptr;
    entry.length = 0;
    entry.looped = 0;
    if (parapointer == 0) return audio_ok;

    // Parapointers count 16-byte units: 0x0123 stands for byte 0x1230.
    uint32_t base = static_cast<uint32_t>(parapointer) * 16;
    seek_to(file, base);
    uint8_t type = read_u8(file);
    seek_to(file, base + 13);
    uint8_t data_high = read_u8(file);
    uint16_t data_low = read_u16(file);
    seek_to(file, base + 16);
    uint32_t length = read_u32(file);
    uint32_t loop_start = read_u32(file);
    uint32_t loop_end = read_u32(file);
    uint8_t volume = read_u8(file);
    read_u8(file);
    uint8_t packing = read_u8(file);
    uint8_t flags = read_u8(file);
    uint32_t c2_speed = read_u32(file);
    // The flag stays set once a read fails, so one check covers all the fields above.
    if (s.read_failed) return audio_truncated;
    // Other types, packed samples and zero lengths are not errors: the slot stays empty and the
    // load goes on.
    if (type != 1 || packing != 0 || length == 0) return audio_ok;

    entry.looped = flags & 1;
    entry.loop_start = loop_start;
    entry.loop_end = loop_end;
    entry.default_volume = volume < 64 ? volume : 64;
    entry.c2_speed = c2_speed != 0 ? c2_speed : 8363;
    // The data position is a 24-bit parapointer with its high byte stored first: high 0x01 and low
    // 0x0234 give 0x102340.
    uint32_t offset = ((static_cast<uint32_t>(data_high) << 16) | data_low) << 4;
    return read_sample_data(file, entry, offset, length, (flags & 4) ? 2 : 1, (flags & 2) ? 2 : 1,
                            s.signed_samples != 0);
}

// Walks the entries without decoding them; the top three bits of each first byte tell how many
// bytes follow. For 0x20, two data bytes and a zero, row 1 starts at offset 4. An entry that runs
// past the end stops the walk before its offset is stored.
void index_rows(Pattern& entry) {
    uint32_t offset = 0;
    int rows = 0;
    entry.row_start[0] = 0;
    while (offset < entry.packed_length && rows < kPatternRows - 1) {
        uint8_t w = entry.packed[offset++];
        if (w == 0) {
            entry.row_start[++rows] = offset;
            continue;
        }
        if (w & 0x20) offset += 2;
        if (w & 0x40) offset += 1;
        if (w & 0x80) offset += 2;
    }
    // Rows missing from the data point at the zero padding and so read as empty.
    for (int row = rows + 1; row < kPatternRows; ++row) entry.row_start[row] = entry.packed_length;
}

int32_t load_pattern(std::FILE* file, Pattern& entry, uint16_t parapointer) {
    MusicState& s = music_state();
    entry.packed = nullptr;
    entry.packed_length = 0;
    std::memset(entry.row_start, 0, sizeof entry.row_start);
    if (parapointer == 0) return audio_ok;

    const uint32_t position = static_cast<uint32_t>(parapointer) * 16;
    // Counted from behind the two-byte length field, which is not part of the packed data.
    const uint64_t held = bytes_from(file, static_cast<long>(position) + 2);
    seek_to(file, position);
    const uint16_t claimed = read_u16(file);
    if (s.read_failed) return audio_truncated;
    // Only what the file holds after the length field, within the budget.
    const uint32_t length = within_budget(claimed < held ? claimed : held);
    // An empty pattern keeps a null packed pointer with all row starts at 0.
    if (length == 0) return audio_ok;

    auto* data = static_cast<uint8_t*>(std::malloc(length + kPatternPadding));
    if (data == nullptr) return audio_out_of_memory;
    std::memset(data + length, 0, kPatternPadding);
    entry.packed = data;
    entry.packed_length = length;
    for (uint32_t done = 0; done < length;) {
        uint32_t bytes = length - done < kPatternChunkBytes ? length - done : kPatternChunkBytes;
        if (std::fread(data + done, 1, bytes, file) != bytes) {
            // Zeros are row ends, so the part that could not be read becomes empty rows, and the
            // load still succeeds.
            std::memset(data + done, 0, length - done);
            break;
        }
        call_load_hook();
        done += bytes;
    }
    index_rows(entry);
    return audio_ok;
}

}  // namespace

// A short read gives 0 and sets read_failed, which stays set until the next load_module_from;
// callers can read several fields and check once.
uint8_t read_u8(std::FILE* file) {
    uint8_t b = 0;
    if (std::fread(&b, 1, 1, file) != 1) {
        music_state().read_failed = 1;
        return 0;
    }
    return b;
}

uint16_t read_u16(std::FILE* file) {
    uint8_t b[2];
    if (std::fread(b, 1, 2, file) != 2) {
        music_state().read_failed = 1;
        return 0;
    }
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t read_u32(std::FILE* file) {
    uint8_t b[4];
    if (std::fread(b, 1, 4, file) != 4) {
        music_state().read_failed = 1;
        return 0;
    }
    // Each byte is widened before its shift, because a high byte of 128 or more shifted by 24
    // would overflow an int.
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void set_module_load_hook(ModuleLoadHook hook) { music_state().load_hook = hook; }

// Any value but 1 and 2 leaves the choice to the module's version. choose_mode applies it during a
// load.
void set_module_mode(int32_t mode) { music_state().mode_override = (mode == 1 || mode == 2) ? mode : 0; }

// Tells the mode the last load settled on, not the override: 2 for extended, 1 for classic.
int32_t module_mode() { return music_state().extended_mode ? 2 : 1; }

int32_t load_module(const char* path) {
    // The current music goes before the open, so a path that cannot be opened still ends it.
    music_unload();
    std::FILE* file = dos_fopen(path, "rb");
    if (file == nullptr) {
        dos_report_unusable_file(path, nullptr);
        return audio_cannot_open;
    }
    int32_t result = load_module_from(file);
    std::fclose(file);
    if (result == audio_truncated) dos_report_unusable_file(path, "cannot read (truncated)");
    if (result == audio_bad_format) dos_report_unusable_file(path, "cannot read (not an S3M module)");
    if (result == audio_out_of_memory) dos_report_unusable_file(path, "cannot read (too large)");
    return result;
}

int32_t load_module_from(std::FILE* file) {
    MusicState& s = music_state();
    music_unload();
    // Clears a failure left by an earlier load, which would otherwise make this one report
    // truncation.
    s.read_failed = 0;

    char magic[4];
    if (!seek_to(file, 44) || std::fread(magic, 1, 4, file) != 4) return audio_truncated;
    if (std::memcmp(magic, "SCRM", 4) != 0) return audio_bad_format;

    seek_to(file, 32);
    uint16_t order_count = read_u16(file);
    uint16_t instrument_count = read_u16(file);
    uint16_t pattern_count = read_u16(file);
    seek_to(file, 38);
    uint16_t flags = read_u16(file);
    uint16_t version = read_u16(file);
    // Has to come before the speed is set below, which depends on the extended mode.
    choose_mode(s, flags, version);

    seek_to(file, 42);
    s.signed_samples = read_u16(file) == 1 ? 1 : 0;

    seek_to(file, 48);
    s.initial_global_volume = read_u8(file);
    uint8_t speed = read_u8(file);
    uint8_t tempo = read_u8(file);
    // Speed 0 falls back to 6; 255 does so only in the classic mode and is kept as a real speed in
    // the extended one.
    s.speed = (speed == 0 || (speed == 255 && !s.extended_mode)) ? 6 : speed;
    s.tempo = tempo >= 33 ? tempo : 125;
    seek_to(file, 51);
    s.master_volume = read_u8(file) & 0x7F;

    uint8_t settings[kModuleChannels];
    if (!seek_to(file, 64) || std::fread(settings, 1, kModuleChannels, file) != kModuleChannels) {
        return audio_truncated;
    }
    build_channel_map(s, settings);
    if (s.read_failed) return audio_truncated;

    seek_to(file, 96);
    // All orders are read, even past the table's size, since the parapointers follow directly.
    for (uint32_t i = 0; i < order_count; ++i) {
        uint8_t order = read_u8(file);
        if (i < kMaxOrders) s.orders[i] = order;
    }
    uint16_t instrument_pointers[kMaxInstruments] = {};
    uint16_t pattern_pointers[kMaxPatterns] = {};
    // The stored counts are limited to the tables, while the reads below use the file's own counts
    // to stay in step with its layout.
    s.order_count = order_count < kMaxOrders ? order_count : kMaxOrders;
    s.instrument_count = instrument_count < kMaxInstruments ? instrument_count : kMaxInstruments;
    s.pattern_count = pattern_count < kMaxPatterns ? pattern_count : kMaxPatterns;
    read_parapointers(file, instrument_count, instrument_pointers, kMaxInstruments);
    read_parapointers(file, pattern_count, pattern_pointers, kMaxPatterns);
    std::memcpy(s.channel_settings, settings, kModuleChannels);
    if (s.read_failed) {
        music_unload();
        return audio_truncated;
    }

    // Starts at the full file size. Instruments draw on it before patterns: if samples keep 9000
    // bytes of a 10000-byte file, at most 1000 are left for patterns.
    load_budget = bytes_from(file, 0);
    int32_t result = audio_ok;
    for (int32_t i = 0; i < s.instrument_count && result == audio_ok; ++i) {
        result = load_instrument(file, s.instruments[i], instrument_pointers[i]);
    }
    for (int32_t i = 0; i < s.pattern_count && result == audio_ok; ++i) {
        result = load_pattern(file, s.patterns[i], pattern_pointers[i]);
    }
    // One failed instrument or pattern discards the whole module; song_start runs only when every
    // table is filled.
    if (result != audio_ok) {
        music_unload();
        return result;
    }
    song_start();
    return audio_ok;
}
