#include "wav_writer.h"

#include <cmath>
#include <cstdio>

namespace {

class ByteWriter {
public:
    std::vector<uint8_t> bytes;

    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void tag(const char* four) {
        for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(four[i]));
    }
    void text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    // A chunk's size is written after its data: returns where it goes.
    size_t open_chunk(const char* id) {
        tag(id);
        u32(0);
        return bytes.size();
    }
    // Patches the size of the chunk whose data starts at `start` and adds the
    // pad byte that keeps the next chunk on an even offset.
    void close_chunk(size_t start) {
        const uint32_t size = static_cast<uint32_t>(bytes.size() - start);
        patch_u32(start - 4, size);
        if (size & 1u) u8(0);
    }
    void patch_u32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
};

void put_sample(ByteWriter& w, uint16_t bits, double v) {
    if (bits == 8) {
        const long q = std::lround(v * 127.0) + 128;
        w.u8(static_cast<uint8_t>(q < 0 ? 0 : q > 255 ? 255 : q));
    } else {
        const long q = std::lround(v * 32767.0);
        w.u16(static_cast<uint16_t>(static_cast<int16_t>(q < -32768 ? -32768 : q > 32767 ? 32767 : q)));
    }
}

void put_format(ByteWriter& w, const WavLayout& layout, uint16_t channels) {
    const size_t fmt = w.open_chunk("fmt ");
    const uint16_t block_align = static_cast<uint16_t>(channels * layout.bits / 8);
    w.u16(1);  // PCM
    w.u16(channels);
    w.u32(layout.rate);
    w.u32(layout.rate * block_align);
    w.u16(block_align);
    w.u16(layout.bits);
    if (layout.extended_format) w.u16(0);  // no extension bytes follow
    w.close_chunk(fmt);
}

// LIST/INFO with one INAM entry holding the name and its terminating zero.
// The entry is the list's last, so it is not padded inside the list: a name
// of even length gives a list of odd size, padded after the list.
void put_info(ByteWriter& w, const std::string& name) {
    const size_t list = w.open_chunk("LIST");
    w.tag("INFO");
    w.tag("INAM");
    w.u32(static_cast<uint32_t>(name.size() + 1));
    w.text(name);
    w.u8(0);
    w.close_chunk(list);
}

}  // namespace

std::vector<uint8_t> encode_wav(const WavLayout& layout, const Signal& left, const Signal& right) {
    const uint16_t channels = right.empty() ? 1 : 2;
    ByteWriter w;
    w.tag("RIFF");
    w.u32(0);
    w.tag("WAVE");
    put_format(w, layout, channels);
    if (!layout.info_name.empty()) put_info(w, layout.info_name);
    const size_t data = w.open_chunk("data");
    for (size_t i = 0; i < left.size(); ++i) {
        put_sample(w, layout.bits, left[i]);
        if (channels == 2) put_sample(w, layout.bits, right[i]);
    }
    w.close_chunk(data);
    w.patch_u32(4, static_cast<uint32_t>(w.bytes.size() - 8));
    return w.bytes;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}
