// The deflate encoder: the choices of its parse, its codes checked against an
// independent inflater, and the byte-aligned end of every frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "recorder/deflate.h"
#include "stream_tools.h"

namespace {

using namespace rec_test;

// An encoder with an output buffer sized for `input` bytes of data; bytes()
// is what was written since the start.
class EncoderOutput {
public:
    // The encoder writes straight into buffer_ through the pointer given to reset, so the buffer
    // gets its full size here and must not be reallocated while the encoder is in use.
    explicit EncoderOutput(size_t input = 1 << 20) : buffer_(deflate_bound(input)) { encoder.reset(buffer_.data()); }
    Bytes bytes() const { return Bytes(buffer_.begin(), buffer_.begin() + static_cast<long>(encoder.size())); }
    DeflateEncoder encoder;

private:
    Bytes buffer_;
};

// One row to encode and the tokens it must give. A previous row has the same length as data,
// because a match with the row above is coded as a distance of one row length.
struct ParseCase {
    const char* name;
    Bytes data;
    Bytes previous;  // empty: none
    std::vector<Token> expected;
};

Bytes repeat(const Bytes& unit, size_t times) {
    Bytes out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

Bytes counting_row(size_t size) {
    Bytes row(size);
    for (size_t n = 0; n < size; ++n) row[n] = static_cast<uint8_t>(n);  // never equal 4 back
    return row;
}

std::vector<Token> times(Token t, int n) { return std::vector<Token>(static_cast<size_t>(n), t); }

std::vector<Token> join(std::initializer_list<std::vector<Token>> parts) {
    std::vector<Token> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<ParseCase> parse_cases() {
    const Bytes pixel_row = repeat({5, 6, 7, 8}, 320);
    // At position 4 the bytes 1, 2, 3 repeat those four back, a match of 3, while the row above
    // agrees for 1, 2, 3, 99, 98, a match of 5. up_tie_prev agrees for only 3 bytes, so both
    // candidates are equally long.
    const Bytes up_longer_data = {1, 2, 3, 4, 1, 2, 3, 99, 98, 50, 51, 52, 53, 54, 55, 56};
    const Bytes up_longer_prev = {0, 0, 0, 0, 1, 2, 3, 99, 98, 0, 0, 0, 0, 0, 0, 0};
    const Bytes up_tie_prev = {0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<Token> tail = {literal(50), literal(51), literal(52), literal(53),
                                     literal(54), literal(55), literal(56)};
    const std::vector<Token> head = {literal(1), literal(2), literal(3), literal(4)};
    // The counts follow from the 258-byte limit and the four leading literals that have nothing
    // four back. 600 zeros leave 596 = 258 + 258 + 80, and a row of 1280 is 4 * 258 + 248. In the
    // tie case the first match must use the row above, since position 0 has no left neighbour;
    // from then on distance 4 wins, which needs no extra bits where 1280 needs nine.
    return {
        {"empty input", {}, {}, {}},
        {"two equal bytes are literals", {1, 2, 3, 4, 1, 2, 9, 9}, {},
         join({head, {literal(1), literal(2), literal(9), literal(9)}})},
        {"three equal bytes are a match", {1, 2, 3, 4, 1, 2, 3, 9}, {},
         join({head, {match(3, 4), literal(9)}})},
        {"pixel repeated eight times", repeat({10, 20, 30, 0}, 8), {},
         {literal(10), literal(20), literal(30), literal(0), match(28, 4)}},
        {"long run split at 258", Bytes(600, 0), {},
         join({times(literal(0), 4), {match(258, 4), match(258, 4), match(80, 4)}})},
        {"row equal to the previous row", counting_row(1280), counting_row(1280),
         join({times(match(258, 1280), 4), {match(248, 1280)}})},
        {"left wins ties with the row above", pixel_row, pixel_row,
         join({{match(258, 1280)}, times(match(258, 4), 3), {match(248, 4)}})},
        {"upper taken when strictly longer", up_longer_data, up_longer_prev,
         join({head, {match(5, 16)}, tail})},
        {"upper loses a tie", up_longer_data, up_tie_prev,
         join({head, {match(3, 4), literal(99), literal(98)}, tail})},
        {"two bytes left at the end", {7, 7, 7, 7, 7, 7}, {}, times(literal(7), 6)},
        {"three bytes left at the end", {7, 7, 7, 7, 7, 7, 7}, {}, join({times(literal(7), 4), {match(3, 4)}})},
    };
}

TEST(DeflateParse, ChoosesTheExpectedTokens) {
    for (const ParseCase& c : parse_cases()) {
        EncoderOutput out(c.data.size());
        out.encoder.begin_block();
        // The output holds this row alone, so a distance to the row above points before its start.
        // That does no harm here because the tokens are compared and not expanded.
        out.encoder.compress(c.data.data(), c.previous.empty() ? nullptr : c.previous.data(),
                             static_cast<uint32_t>(c.data.size()));
        out.encoder.end_frame();
        const Bytes bytes = out.bytes();
        size_t end = 0;
        const std::vector<Token> tokens = decode_fixed_block(bytes, 0, &end);
        EXPECT_EQ(describe(tokens), describe(c.expected)) << c.name;
        // The frame ends with the empty stored block and nothing is held back.
        EXPECT_EQ(end, bytes.size()) << c.name;
    }
}

// The parse written the plain way, one byte compared at a time.
std::vector<Token> reference_parse(const Bytes& data, const uint8_t* previous) {
    std::vector<Token> tokens;
    const size_t length = data.size();
    size_t pos = 0;
    while (pos < length) {
        // 258 is the longest match deflate can code.
        const size_t limit = std::min<size_t>(258, length - pos);
        size_t a = 0, b = 0;
        // The left candidate compares the row with itself four bytes back and may run past those
        // four bytes, as an overlapping copy does. That is how one pixel repeats over a long run.
        if (pos >= 4)
            while (a < limit && data[pos + a] == data[pos + a - 4]) ++a;
        if (previous)
            while (b < limit && data[pos + b] == previous[pos + b]) ++b;
        // Strictly longer, so a tie goes to the left candidate.
        const bool up = b > a;
        const size_t count = up ? b : a;
        // Deflate has no match shorter than 3. A literal is emitted instead and the search starts
        // again one byte on, so each turn consumes at least one byte.
        if (count >= 3) {
            tokens.push_back(match(static_cast<int>(count), up ? static_cast<int>(length) : 4));
            pos += count;
        } else {
            tokens.push_back(literal(data[pos]));
            ++pos;
        }
    }
    return tokens;
}

// Rows of the kinds a recording produces: noise, runs of repeated pixels,
// sparse XOR-like rows, and mixtures, each with a row above that is
// unrelated, partly equal, or equal.
TEST(DeflateParse, MatchesThePlainParseOnVariedRows) {
    // A fixed seed makes each run test the same rows. The high half of the state is used because
    // the low bits of such a generator repeat after short periods.
    uint32_t seed = 7;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const auto make_row = [&](int kind, size_t length) {
        Bytes row(length);
        for (size_t n = 0; n < length; ++n) {
            switch (kind) {
                case 0: row[n] = static_cast<uint8_t>(next()); break;
                case 1: row[n] = n % 4 == 3 ? 0 : static_cast<uint8_t>((n / 4 / (1 + next() % 5)) * 37 + n % 4); break;
                case 2: row[n] = next() % 7 == 0 ? static_cast<uint8_t>(next()) : 0; break;
                default: row[n] = next() % 3 ? static_cast<uint8_t>(n / 12) : static_cast<uint8_t>(next() % 4); break;
            }
        }
        return row;
    };
    // The short lengths cover rows that end before or just after the first position with a left
    // neighbour, and tails too short for a match. 257 stays one below the longest match, and 520
    // is four literals plus two full matches.
    for (size_t length : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 31, 64, 257, 520, 1280}) {
        for (int kind = 0; kind < 4; ++kind) {
            // 0 passes no row above, 1 an unrelated row of the same kind, 2 one with about three
            // quarters of its bytes copied from data, and 3 an equal one.
            for (int above = 0; above < 4; ++above) {
                const Bytes data = make_row(kind, length);
                Bytes previous = make_row(kind, length);
                if (above == 2)
                    for (size_t n = 0; n < length; ++n)
                        if (next() % 4) previous[n] = data[n];
                if (above == 3) previous = data;
                EncoderOutput out(length);
                out.encoder.begin_block();
                out.encoder.compress(data.data(), above ? previous.data() : nullptr, static_cast<uint32_t>(length));
                out.encoder.end_frame();
                size_t end = 0;
                const std::vector<Token> tokens = decode_fixed_block(out.bytes(), 0, &end);
                ASSERT_EQ(describe(tokens), describe(reference_parse(data, above ? previous.data() : nullptr)))
                    << "length " << length << " kind " << kind << " above " << above;
            }
        }
    }
}

// Expands literals and matches the way an inflater does.
struct ReferenceStream {
    DeflateEncoder& encoder;
    Bytes data;
    void add_literal(int byte) {
        encoder.literal(byte);
        data.push_back(static_cast<uint8_t>(byte));
    }
    // Each byte is read from the growing output, so a distance shorter than the length repeats
    // what was just added: length 5 at distance 2 after A B gives A B A B A. The distance must not
    // exceed the bytes already there.
    void add_match(int length, int distance) {
        encoder.match(length, distance);
        for (int i = 0; i < length; ++i) data.push_back(data[data.size() - static_cast<size_t>(distance)]);
    }
};

TEST(DeflateCodes, EveryLiteralLengthAndDistanceInflates) {
    EncoderOutput out;
    // The two-byte zlib header that the inflater expects ahead of the deflate data.
    out.encoder.put_byte(0x78);
    out.encoder.put_byte(0x01);
    out.encoder.begin_block();
    ReferenceStream ref{out.encoder, {}};
    // More than 32768 bytes come first, so that the largest distance below has something to reach.
    // Since 7 is odd, every 256 steps go through all byte values, and i / 256 shifts each round by
    // one so that a copy from 256 bytes off would differ.
    for (int i = 0; i < 33000; ++i) ref.add_literal((i * 7 + i / 256) & 0xFF);
    // Mostly the edges of distance codes, where the number of extra bits or the code changes: 64
    // and 65, 256 and 257, and both ends of the last code, 24577 and 32768.
    const int distances[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 64, 65, 256, 257, 1024, 1280, 1281, 4096, 24577, 32768};
    for (int length = 3; length <= 258; ++length) {
        for (int distance : distances) ref.add_match(length, distance);
        ref.add_literal(length & 0xFF);
    }
    out.encoder.end_frame();
    const Bytes bytes = out.bytes();
    StreamInflater inflater;
    bool ok = false;
    const Bytes inflated = inflater.feed(bytes.data(), bytes.size(), &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(inflated.size(), ref.data.size());
    EXPECT_TRUE(inflated == ref.data);
    // The bytes 00 00 FF FF are the length 0 and its complement of the empty stored block that
    // ends a frame.
    EXPECT_EQ(get_u32(bytes, bytes.size() - 4), 0xFFFF0000u);
}

TEST(DeflateCodes, FramesContinueOneStreamOnByteBoundaries) {
    // Three frames of one stream; each must inflate on its own with a sync
    // flush to exactly its input, whatever bits the previous one ended with.
    StreamInflater inflater;
    DeflateEncoder encoder;
    for (int frame = 0; frame < 3; ++frame) {
        Bytes data(1000 + 333 * static_cast<size_t>(frame));
        for (size_t n = 0; n < data.size(); ++n) data[n] = static_cast<uint8_t>((n * n * (frame + 3)) >> 5);
        Bytes buffer(deflate_bound(data.size()), 0xAA);
        // Each frame has a buffer of its own that is gone after the turn, so the encoder must be
        // pointed at the new one before it writes. The inflater lives across the turns and keeps
        // the stream's state.
        encoder.reset(buffer.data());
        // The zlib header belongs to the stream and not to the frame, so only the first frame
        // carries it.
        if (frame == 0) {
            encoder.put_byte(0x78);
            encoder.put_byte(0x01);
        }
        encoder.begin_block();
        encoder.compress(data.data(), nullptr, static_cast<uint32_t>(data.size()));
        encoder.end_frame();
        const Bytes bytes(buffer.begin(), buffer.begin() + static_cast<long>(encoder.size()));
        ASSERT_EQ(get_u32(bytes, bytes.size() - 4), 0xFFFF0000u) << frame;
        bool ok = false;
        const Bytes inflated = inflater.feed(bytes.data(), bytes.size(), &ok);
        EXPECT_TRUE(ok) << frame;
        EXPECT_TRUE(inflated == data) << frame;
    }
}

}  // namespace

namespace {

// Input of nothing but nine-bit literals is the largest output there is; it
// must stay inside the room that deflate_bound promises, stores included.
TEST(DeflateCodes, TheLargestOutputFitsItsBound) {
    for (size_t length : {size_t{1}, size_t{7}, size_t{1280}, size_t{256520}}) {
        Bytes data(length);
        // The values 144 to 254 all have nine-bit codes in the fixed table. The pattern repeats
        // every 111 bytes, so no byte equals the one four back, and without a row above nothing
        // can become a match.
        for (size_t n = 0; n < length; ++n) data[n] = static_cast<uint8_t>(144 + n % 111);
        const size_t room = deflate_bound(length);
        // The 64 bytes past the bound keep their filler unless the encoder writes too far.
        Bytes buffer(room + 64, 0xAA);
        DeflateEncoder encoder;
        encoder.reset(buffer.data());
        encoder.begin_block();
        for (size_t at = 0; at < length; at += 1280) {
            const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(1280, length - at));
            encoder.compress(data.data() + at, nullptr, piece);
        }
        encoder.end_frame();
        // Shows that the worst case was really reached: 1280 literals of nine bits need at least
        // 1440 bytes.
        EXPECT_GE(encoder.size(), length * 9 / 8) << length;
        // Asks for eight spare bytes after the end, so that an eight-byte store beginning there
        // would still stay inside the bound.
        EXPECT_LE(encoder.size() + 8, room) << length;
        EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<long>(room), buffer.end(), [](uint8_t b) { return b == 0xAA; }))
            << "written past the bound at length " << length;
    }
}

}  // namespace
