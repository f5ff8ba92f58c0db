// Test tools for the recorder: output captured in memory, an inflater that
// follows one stream across frames, and a decoder of fixed-Huffman blocks
// into tokens, written from the format's definition.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>


namespace rec_test {

using Bytes = std::vector<uint8_t>;

inline uint32_t get_u32(const Bytes& b, size_t at) {
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24);
}
inline uint16_t get_u16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
inline std::string get_fourcc(const Bytes& b, size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// Inflates one zlib stream piece by piece with sync flushes.
class StreamInflater {
public:
    StreamInflater() {
        if (inflateInit(&z_) != Z_OK) throw std::runtime_error("inflateInit");
    }
    ~StreamInflater() { inflateEnd(&z_); }
    StreamInflater(const StreamInflater&) = delete;
    StreamInflater& operator=(const StreamInflater&) = delete;

    // Returns what the piece inflates to; `ok` is false on a stream error or
    // when the piece does not end exactly where its data ends.
    Bytes feed(const uint8_t* data, size_t size, bool* ok) {
        Bytes out;
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(size);
        *ok = true;
        uint8_t buffer[65536];
        for (;;) {
            z_.next_out = buffer;
            z_.avail_out = sizeof buffer;
            const int r = inflate(&z_, Z_SYNC_FLUSH);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z_.avail_out));
            if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR)) {
                *ok = false;
                return out;
            }
            if (z_.avail_in == 0 && z_.avail_out != 0) return out;
            if (r == Z_BUF_ERROR && z_.avail_out != 0) {
                *ok = false;
                return out;
            }
        }
    }

private:
    z_stream z_{};
};

// One element of a fixed-Huffman block.
struct Token {
    int length;    // 0 for a literal
    int value;     // the literal byte, or the distance of a match
    bool operator==(const Token&) const = default;
};
inline Token literal(int byte) { return {0, byte}; }
inline Token match(int length, int distance) { return {length, distance}; }

inline std::string describe(const std::vector<Token>& tokens) {
    std::string s;
    // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict on
    // "literal" + std::string temporaries.
    for (const Token& t : tokens) {
        if (t.length) {
            s += 'M';
            s += std::to_string(t.length);
            s += '@';
        } else {
            s += 'L';
        }
        s += std::to_string(t.value);
        s += ' ';
    }
    return s;
}

class BitReader {
public:
    BitReader(const Bytes& data, size_t start) : data_(data), byte_(start) {}
    uint32_t bits(int count) {  // least significant first
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) v |= static_cast<uint32_t>(bit()) << i;
        return v;
    }
    uint32_t code(int count) {  // most significant first
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) v = (v << 1) | static_cast<uint32_t>(bit());
        return v;
    }
    void align() {
        if (bit_) {
            bit_ = 0;
            ++byte_;
        }
    }
    size_t byte_position() const { return byte_; }
    int bit_position() const { return bit_; }

private:
    int bit() {
        const int b = (data_.at(byte_) >> bit_) & 1;
        if (++bit_ == 8) {
            bit_ = 0;
            ++byte_;
        }
        return b;
    }
    const Bytes& data_;
    size_t byte_;
    int bit_ = 0;
};

// Reads one fixed-Huffman literal/length symbol.
inline int read_fixed_symbol(BitReader& r) {
    uint32_t c = r.code(7);
    if (c <= 0x17) return 256 + static_cast<int>(c);
    c = (c << 1) | r.code(1);
    if (c >= 0x30 && c <= 0xBF) return static_cast<int>(c - 0x30);
    if (c >= 0xC0 && c <= 0xC7) return 280 + static_cast<int>(c - 0xC0);
    c = (c << 1) | r.code(1);
    return 144 + static_cast<int>(c - 0x190);
}

// Decodes one non-final fixed-Huffman block starting at byte `start` (on a
// byte boundary) up to its end-of-block symbol. When `frame_end` is given,
// the block must be followed by the empty stored block, and *frame_end gets
// the byte position just after it.
inline std::vector<Token> decode_fixed_block(const Bytes& data, size_t start, size_t* frame_end) {
    static const int length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const int distance_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                          33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                          1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const int distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    BitReader r(data, start);
    if (r.bits(1) != 0) throw std::runtime_error("final block");
    if (r.bits(2) != 1) throw std::runtime_error("not a fixed-Huffman block");
    std::vector<Token> tokens;
    for (;;) {
        const int symbol = read_fixed_symbol(r);
        if (symbol < 256) {
            tokens.push_back(literal(symbol));
        } else if (symbol == 256) {
            break;
        } else {
            const int i = symbol - 257;
            if (i > 28) throw std::runtime_error("bad length symbol");
            const int length = length_base[i] + static_cast<int>(r.bits(length_extra[i]));
            const int j = static_cast<int>(r.code(5));
            if (j > 29) throw std::runtime_error("bad distance code");
            const int distance = distance_base[j] + static_cast<int>(r.bits(distance_extra[j]));
            tokens.push_back(match(length, distance));
        }
    }
    if (frame_end) {
        if (r.bits(1) != 0 || r.bits(2) != 0) throw std::runtime_error("no stored block");
        r.align();
        const size_t at = r.byte_position();
        if (get_u32(data, at) != 0xFFFF0000u) throw std::runtime_error("stored block not empty");
        *frame_end = at + 4;
    }
    return tokens;
}

}  // namespace rec_test
