// The WAV reader: RIFF chunks, the fmt and data chunks, PCM decoding to
// signed 16-bit mono. The slot is filled only once the whole file is read,
// so the mixer (running from the load hook) never sees a half-loaded sample.
#include "audio/wav.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/sound.h"
#include "pc/pc.h"

namespace {

// Turns a WAV file into a filled sample slot and answers with its id or a negated AudioError.
// load_wav opens the path, hands the stream to load_wav_from and reports a refused or shortened
// file. load_wav_from finds the format and data chunks, limits the data to what the file holds,
// allocates memory and has read_frames decode into it. Decoding goes kChunkFrames frames at a
// time, with the load hook called after each chunk so that other work can run during a long load.
constexpr uint32_t kChunkFrames = 128;

WavLoadHook load_hook = nullptr;

struct WavFormat {
    uint16_t format_tag = 0;
    uint16_t channels = 1;
    uint32_t rate = 0;
    uint16_t bits = 8;
    bool fmt_seen = false;
    bool data_seen = false;
    uint32_t data_size = 0;
    long data_start = 0;
};

bool read_tag(std::FILE* f, const char* expected) {
    char tag[4];
    return std::fread(tag, 1, 4, f) == 4 && std::memcmp(tag, expected, 4) == 0;
}

// Reserves nothing: the slot counts as free until load_wav_from sets its data.
int32_t lowest_free_slot() {
    for (int32_t id = 0; id < kSampleSlots; ++id) {
        if (!sample_slot(id)->data) return id;
    }
    return -1;
}

void read_fmt(std::FILE* f, WavFormat& fmt) {
    fmt.format_tag = read_u16le(f);
    fmt.channels = read_u16le(f);
    fmt.rate = read_u32le(f);
    read_u32le(f);  // bytes per second
    read_u16le(f);  // block align
    fmt.bits = read_u16le(f);
    fmt.fmt_seen = true;
}

// Walks the chunks up to the data chunk, collecting the format.
void read_chunks(std::FILE* f, WavFormat& fmt) {
    char id[4];
    while (std::fread(id, 1, 4, f) == 4) {
        const uint32_t size = read_u32le(f);
        const long pad = static_cast<long>(size & 1u);
        if (std::memcmp(id, "fmt ", 4) == 0) {
            const long p = std::ftell(f);
            read_fmt(f, fmt);
            // Seeks from the start of the chunk's contents because read_fmt takes 16 bytes
            // whatever size says; a size of 18 skips 2 more. Odd-sized chunks are followed by a
            // pad byte that size leaves out.
            std::fseek(f, p + static_cast<long>(size) + pad, SEEK_SET);
        } else if (std::memcmp(id, "data", 4) == 0) {
            fmt.data_size = size;
            fmt.data_start = std::ftell(f);
            fmt.data_seen = true;
            // A data chunk ahead of the fmt chunk ends the walk too, and acceptable then refuses
            // the file because fmt_seen is false.
            return;
        } else {
            std::fseek(f, static_cast<long>(size) + pad, SEEK_CUR);
        }
    }
}

bool acceptable(const WavFormat& fmt) {
    return fmt.fmt_seen && fmt.data_seen && fmt.format_tag == 1 && (fmt.bits == 8 || fmt.bits == 16) &&
           (fmt.channels == 1 || fmt.channels == 2);
}

// Reads the frames in chunks; a short read silences the rest of the sample.
void read_frames(std::FILE* f, const WavFormat& fmt, int16_t* out, uint32_t frames) {
    const uint32_t bytes_per_value = fmt.bits / 8u;
    const uint32_t frame_size = fmt.channels * bytes_per_value;
    // Four bytes is the largest frame, 16-bit stereo; acceptable admits nothing wider.
    uint8_t buffer[kChunkFrames * 4];
    std::fseek(f, fmt.data_start, SEEK_SET);
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = frames - done < kChunkFrames ? frames - done : kChunkFrames;
        if (std::fread(buffer, 1, n * frame_size, f) < n * frame_size) {
            std::memset(out + done, 0, (frames - done) * sizeof(int16_t));
            return;
        }
        for (uint32_t k = 0; k < n; ++k) {
            const uint8_t* frame = buffer + k * frame_size;
            int32_t value = decode_pcm(frame, fmt.bits);
            // Stereo is averaged in 32 bits, where two samples of 32767 add up without overflow.
            if (fmt.channels == 2) value = (value + decode_pcm(frame + bytes_per_value, fmt.bits)) / 2;
            out[done + k] = static_cast<int16_t>(value);
        }
        done += n;
        if (load_hook) load_hook();
    }
}

uint32_t unity_step_of(uint32_t rate, uint32_t mix) {
    // Dividing first avoids rate << 16, which overflows from 65536 Hz up. 8000 Hz into 11025 gives
    // 0 + 524288000 / 11025 = 47554, about 0.73 frames per output sample.
    const uint32_t step = ((rate / mix) << 16) + (((rate % mix) << 16) / mix);
    return step ? step : 1;
}

// Says why a file could not be used; the show goes on without it. A full
// sample table is no fault of the file.
int32_t refuse(const char* path, int32_t code) {
    if (code == -audio_table_full) return code;
    dos_report_unusable_file(path, code == -audio_bad_format     ? "cannot read (not a PCM WAV file of 8 or 16 bits)"
                                   : code == -audio_out_of_memory ? "cannot read (too large)"
                                                                  : nullptr);
    return code;
}

}  // namespace

void set_wav_load_hook(WavLoadHook hook) { load_hook = hook; }

uint64_t bytes_from(std::FILE* file, long position) {
    // Moves the file position to the end, so read_frames has to seek back to the data.
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file);
    return end > position ? static_cast<uint64_t>(end - position) : 0;
}

uint16_t read_u16le(std::FILE* file) {
    uint8_t b[2];
    if (std::fread(b, 1, 2, file) != 2) return 0;
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t read_u32le(std::FILE* file) {
    uint8_t b[4];
    if (std::fread(b, 1, 4, file) != 4) return 0;
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

int16_t decode_pcm(const uint8_t* bytes, uint32_t bits) {
    if (bits == 16) return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
    // 8-bit PCM is unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
    return static_cast<int16_t>((bytes[0] - 128) * 256);
}

int32_t load_wav(const char* path) {
    // Tested before opening, so a full table costs no file access.
    if (lowest_free_slot() < 0) return -audio_table_full;
    std::FILE* f = dos_fopen(path, "rb");
    if (!f) return refuse(path, -audio_cannot_open);
    uint64_t cut = 0;
    const int32_t result = load_wav_from(f, &cut);
    std::fclose(f);
    if (result < 0) return refuse(path, result);
    if (cut != 0) {
        const std::string problem = "truncated (" + std::to_string(cut) + " bytes of sound missing)";
        dos_report_partial_file(path, problem.c_str());
    }
    return result;
}

int32_t load_wav_from(std::FILE* f, uint64_t* cut) {
    const int32_t id = lowest_free_slot();
    if (id < 0) return -audio_table_full;

    WavFormat fmt;
    fmt.rate = mix_rate();
    uint32_t frames = 0;
    bool ok = read_tag(f, "RIFF");
    if (ok) {
        read_u32le(f);  // RIFF size
        ok = read_tag(f, "WAVE");
    }
    if (ok) {
        read_chunks(f, fmt);
        ok = acceptable(fmt);
    }
    if (ok) {
        // A rate of 0 is taken as the mix rate, which makes unity_step 0x10000, one frame per
        // output sample.
        if (fmt.rate == 0) fmt.rate = mix_rate();
        const uint64_t held = bytes_from(f, fmt.data_start);
        // The header may claim more than the file holds: 1000 bytes claimed and 600 held use 600
        // and set cut to 400. A claim of 0xFFFFFFFF is not counted as loss. Bytes short of a whole
        // frame are dropped, so 1001 bytes of 16-bit stereo make 250 frames.
        const uint64_t size = fmt.data_size < held ? fmt.data_size : held;
        if (cut && fmt.data_size != 0xFFFFFFFFu) *cut = fmt.data_size - size;
        frames = static_cast<uint32_t>(size / (fmt.channels * fmt.bits / 8u));
        ok = frames != 0;
    }
    if (!ok) return -audio_bad_format;

    const uint64_t bytes = static_cast<uint64_t>(frames) * sizeof(int16_t);
    int16_t* data = bytes <= kMaxSampleBytes ? static_cast<int16_t*>(std::malloc(bytes)) : nullptr;
    if (!data) return -audio_out_of_memory;
    read_frames(f, fmt, data, frames);

    SampleSlot& slot = *sample_slot(id);
    slot.frame_count = frames;
    slot.rate = fmt.rate;
    slot.bits = fmt.bits;
    slot.unity_step = unity_step_of(fmt.rate, mix_rate());
    // data goes in last because it alone marks the slot as loaded; the slot owns the block from
    // here until free_sample.
    slot.data = data;
    return id;
}
