// The deflate encoder: a bit writer into the caller's buffer, the fixed
// Huffman codes of the format, and a greedy parse against two candidates.
#include "recorder/deflate.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kMinMatch = 3;
constexpr int kEndOfBlock = 256;
constexpr uint32_t kLeftDistance = 4;  // one 32-bit pixel back

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513,   769,
                                        1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A run of bits ready for DeflateEncoder::put_bits.
struct BitRun {
    uint32_t bits;
    int count;
};

constexpr uint32_t reverse_bits(uint32_t code, int length) {
    uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) {
        reversed = (reversed << 1) | (code & 1u);
        code >>= 1;
    }
    return reversed;
}

constexpr BitRun fixed_literal_code(int symbol) {
    uint32_t code = 0;
    int length = 0;
    if (symbol < 144) {
        code = static_cast<uint32_t>(symbol) + 0x30;
        length = 8;
    } else if (symbol < 256) {
        code = static_cast<uint32_t>(symbol) + 0x100;
        length = 9;
    } else if (symbol < 280) {
        code = static_cast<uint32_t>(symbol) - 256;
        length = 7;
    } else {
        code = static_cast<uint32_t>(symbol) - 0x58;
        length = 8;
    }
    return {reverse_bits(code, length), length};
}

constexpr auto kLiteralCodes = [] {
    std::array<BitRun, 288> table{};
    for (int s = 0; s < 288; ++s) table[s] = fixed_literal_code(s);
    return table;
}();

// Length symbol with its extra bits, for every length 3..258.
constexpr auto kLengthCodes = [] {
    std::array<BitRun, kMaxMatch + 1> table{};
    for (uint32_t length = kMinMatch; length <= kMaxMatch; ++length) {
        int i = 28;
        while (kLengthBase[i] > length) --i;
        const BitRun symbol = kLiteralCodes[257 + i];
        table[length] = {symbol.bits | ((length - kLengthBase[i]) << symbol.count),
                         symbol.count + kLengthExtra[i]};
    }
    return table;
}();

constexpr auto kReversedDistanceCodes = [] {
    std::array<uint32_t, 30> table{};
    for (uint32_t j = 0; j < 30; ++j) table[j] = reverse_bits(j, 5);
    return table;
}();

// Distance code (5 bits) with its extra bits: the largest code whose base is
// not above the distance. Above 4 the bases go in pairs per power of two, so
// the code follows from the top bits of distance - 1.
BitRun distance_code(uint32_t distance) {
    int j = static_cast<int>(distance) - 1;
    if (distance > 4) {
        const int e = 31 - __builtin_clz(distance - 1);
        j = 2 * e + static_cast<int>(((distance - 1) >> (e - 1)) & 1u);
    }
    return {kReversedDistanceCodes[j] | ((distance - kDistanceBase[j]) << 5), 5 + kDistanceExtra[j]};
}

// The encoder's bit state held in locals for the length of one compress
// call, so that the inner loop does not go through memory for every code.
// Whole bytes are stored eight at a time past the fill mark (the output has
// room for that) and the mark then moves by the bytes completed.
class LocalBits {
public:
    LocalBits(uint8_t* out, size_t& fill, uint32_t& bit_buffer, int& bit_count)
        : out_(out), fill_ref_(fill), buffer_ref_(bit_buffer), count_ref_(bit_count),
          buffer_(bit_buffer), count_(bit_count), fill_(fill) {}
    ~LocalBits() {
        buffer_ref_ = static_cast<uint32_t>(buffer_);
        count_ref_ = count_;
        fill_ref_ = fill_;
    }
    LocalBits(const LocalBits&) = delete;
    LocalBits& operator=(const LocalBits&) = delete;

    // Appends a code of up to 32 bits; at most 56 bits may be pending
    // before the next commit.
    void add(BitRun run) {
        buffer_ |= static_cast<uint64_t>(run.bits) << count_;
        count_ += run.count;
    }
    // Appends the codes of the first `n` (0..4) of the bytes at `p`: all four
    // codes are joined, then cut after the n-th, which spares a branch per
    // byte in detailed pictures.
    void add_literals(const uint8_t* p, int n) {
        const BitRun c0 = kLiteralCodes[p[0]], c1 = kLiteralCodes[p[1]];
        const BitRun c2 = kLiteralCodes[p[2]], c3 = kLiteralCodes[p[3]];
        const int end1 = c0.count, end2 = end1 + c1.count, end3 = end2 + c2.count, end4 = end3 + c3.count;
        const uint64_t joined = c0.bits | (static_cast<uint64_t>(c1.bits) << end1) |
                                (static_cast<uint64_t>(c2.bits) << end2) | (static_cast<uint64_t>(c3.bits) << end3);
        const int ends[5] = {0, end1, end2, end3, end4};
        const int used = ends[n];
        buffer_ |= (joined & ((uint64_t{1} << used) - 1)) << count_;
        count_ += used;
    }
    // Moves the completed bytes to the output.
    void commit() {
        std::memcpy(out_ + fill_, &buffer_, 8);
        fill_ += static_cast<size_t>(count_ >> 3);
        buffer_ >>= count_ & ~7;
        count_ &= 7;
    }
    void put(BitRun run) {
        add(run);
        commit();
    }

private:
    uint8_t* out_;
    size_t& fill_ref_;
    uint32_t& buffer_ref_;
    int& count_ref_;
    uint64_t buffer_;
    int count_;
    size_t fill_;
};

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint32_t load24(const uint8_t* p) {
    uint16_t low;
    std::memcpy(&low, p, 2);
    return low | (static_cast<uint32_t>(p[2]) << 16);
}

// Number of leading bytes of a and b that are equal, at most `limit`. The two
// ranges may overlap (the left candidate compares data with itself 4 back).
inline uint32_t count_equal(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    while (n + 32 <= limit) {  // 32 bytes per turn: runs are mostly long
        const uint64_t d0 = load64(a + n) ^ load64(b + n);
        const uint64_t d1 = load64(a + n + 8) ^ load64(b + n + 8);
        const uint64_t d2 = load64(a + n + 16) ^ load64(b + n + 16);
        const uint64_t d3 = load64(a + n + 24) ^ load64(b + n + 24);
        if ((d0 | d1 | d2 | d3) == 0) {
            n += 32;
            continue;
        }
        if (d0) return n + static_cast<uint32_t>(__builtin_ctzll(d0)) / 8;
        if (d1) return n + 8 + static_cast<uint32_t>(__builtin_ctzll(d1)) / 8;
        if (d2) return n + 16 + static_cast<uint32_t>(__builtin_ctzll(d2)) / 8;
        return n + 24 + static_cast<uint32_t>(__builtin_ctzll(d3)) / 8;
    }
    while (n + 8 <= limit) {
        const uint64_t diff = load64(a + n) ^ load64(b + n);
        if (diff) return n + static_cast<uint32_t>(__builtin_ctzll(diff)) / 8;
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

}  // namespace

void DeflateEncoder::reset(uint8_t* out) {
    out_ = out;
    fill_ = 0;
    bit_buffer_ = 0;
    bit_count_ = 0;
}

void DeflateEncoder::put_byte(uint8_t value) { out_[fill_++] = value; }

void DeflateEncoder::put_bits(uint32_t value, int count) {
    uint32_t buffer = bit_buffer_ | (value << bit_count_);
    int pending = bit_count_ + count;
    while (pending >= 8) {
        put_byte(static_cast<uint8_t>(buffer & 0xFF));
        buffer >>= 8;
        pending -= 8;
    }
    bit_buffer_ = buffer;
    bit_count_ = pending;
}

void DeflateEncoder::put_code(uint32_t code, int length) { put_bits(reverse_bits(code, length), length); }

void DeflateEncoder::align() {
    if (bit_count_ > 0) put_bits(0, 8 - bit_count_);
}

void DeflateEncoder::literal(int symbol) {
    const BitRun run = kLiteralCodes[symbol];
    put_bits(run.bits, run.count);
}

void DeflateEncoder::match(int length, int distance) {
    const BitRun run = kLengthCodes[length];
    put_bits(run.bits, run.count);
    const BitRun d = distance_code(static_cast<uint32_t>(distance));
    put_bits(d.bits, d.count);
}

void DeflateEncoder::begin_block() {
    put_bits(0, 1);  // not the final block
    put_bits(1, 2);  // fixed Huffman codes
}

void DeflateEncoder::end_frame() {
    literal(kEndOfBlock);
    put_bits(0, 1);  // a non-final stored block
    put_bits(0, 2);
    align();
    put_byte(0x00);  // stored length 0 and its complement
    put_byte(0x00);
    put_byte(0xFF);
    put_byte(0xFF);
}

namespace {

// Whether the three bytes at `p` equal the three at `q`, loading four bytes
// each (the caller guarantees a fourth readable byte).
inline bool three_equal(const uint8_t* p, const uint8_t* q) {
    return ((load32(p) ^ load32(q)) & 0xFFFFFFu) == 0;
}

// For x = the XOR of eight bytes at a position and eight bytes of a
// candidate: non-zero when, at one of the first four positions, three equal
// bytes start, i.e. three consecutive bytes of x are zero.
inline uint64_t match_starts(uint64_t x) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);  // 0x80 in each zero byte
    return zero & (zero >> 8) & (zero >> 16) & 0x80808080ull;
}

// The greedy parse; with kHasPrevious false there is no upper candidate.
template <bool kHasPrevious>
void compress_run(LocalBits& bits, const uint8_t* data, const uint8_t* previous, uint32_t length) {
    const BitRun left_distance = distance_code(kLeftDistance);
    const BitRun up_distance = kHasPrevious ? distance_code(length) : BitRun{0, 0};
    uint32_t pos = 0;
    while (pos < length) {
        // A candidate counts only from three equal bytes on. Most positions of
        // detailed pictures have neither and are settled by these tests alone;
        // the loop sends such positions as literals without leaving.
        bool left = false, up = false;
        for (;;) {
            // Four positions at once: literals up to the first one where a
            // candidate starts, which the masks also tell.
            if (pos >= kLeftDistance && length - pos >= 8) {
                const uint64_t here = load64(data + pos);
                const uint64_t left_starts = match_starts(here ^ load64(data + pos - kLeftDistance));
                const uint64_t up_starts = kHasPrevious ? match_starts(here ^ load64(previous + pos)) : 0;
                const uint64_t starts = left_starts | up_starts;
                const int literals = starts ? __builtin_ctzll(starts) >> 3 : 4;
                bits.add_literals(data + pos, literals);
                bits.commit();
                pos += static_cast<uint32_t>(literals);
                if (literals == 4) continue;
                const int bit = literals * 8 + 7;
                left = (left_starts >> bit) & 1;
                up = (up_starts >> bit) & 1;
                break;
            }
            if (length - pos >= 4) {
                left = pos >= kLeftDistance && three_equal(data + pos, data + pos - kLeftDistance);
                up = kHasPrevious && three_equal(data + pos, previous + pos);
            } else if (length - pos == kMinMatch) {
                const uint32_t head = load24(data + pos);
                left = pos >= kLeftDistance && head == load24(data + pos - kLeftDistance);
                up = kHasPrevious && head == load24(previous + pos);
            } else {
                left = up = false;
            }
            if (left || up) break;
            bits.put(kLiteralCodes[data[pos]]);
            if (++pos == length) return;
        }
        const uint32_t limit = length - pos < kMaxMatch ? length - pos : kMaxMatch;
        // Below three the exact count does not matter: the other candidate,
        // which has three or more, is longer anyway.
        const uint32_t a = left ? count_equal(data + pos, data + pos - kLeftDistance, limit) : 0;
        // The upper candidate is taken only when strictly longer.
        const uint32_t b = kHasPrevious && up && a < limit ? count_equal(data + pos, previous + pos, limit) : 0;
        const bool take_up = b > a;
        const uint32_t count = take_up ? b : a;
        bits.add(kLengthCodes[count]);
        bits.add(take_up ? up_distance : left_distance);
        bits.commit();
        pos += count;
    }
}

}  // namespace

void DeflateEncoder::compress(const uint8_t* data, const uint8_t* previous, uint32_t length) {
    LocalBits bits(out_, fill_, bit_buffer_, bit_count_);
    if (previous) {
        compress_run<true>(bits, data, previous, length);
    } else {
        compress_run<false>(bits, data, nullptr, length);
    }
}
