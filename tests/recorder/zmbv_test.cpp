// The video encoder: palette conversion, key and delta frames, the block
// table, and the frames inflated by an independent decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "recorder/zmbv.h"
#include "zmbv_tools.h"

namespace {

using namespace rec_test;

// What the encoder returned for one frame: size is its own byte count, and data is a copy of that
// many bytes from the shared output buffer, so a later encode cannot change it.
struct Chunk {
    uint32_t size = 0;
    Bytes data;
};

// Keeps one encoder and the two RGB pictures it compares. Encodes within a test depend on each
// other, because each one leaves its picture behind as the reference for the next delta.
class ZmbvTest : public ::testing::Test {
protected:
    ZmbvTest()
        : current_(kRgbBytes, 0), previous_(kRgbBytes, 0), rows_(2 * 1280, 0), out_(kZmbvMaxFrameBytes, 0),
          encoder_(rows_.data()) {}

    // Converts, encodes and exchanges the pictures as a recording does;
    // returns the frame's data.
    Chunk encode(const Bytes& picture, const Palette& palette, bool key, uint32_t factor = 256) {
        // The conversion comes first because the encoder compares colours, not palette indices. A
        // change of palette or factor can therefore alter a delta even when the picture bytes stay
        // the same.
        palette_to_rgb32(current_.data(), picture.data(), palette, factor);
        const uint32_t size = key ? encoder_.encode_key(out_.data(), current_.data())
                                  : encoder_.encode_delta(out_.data(), current_.data(), previous_.data());
        // After the exchange previous_ holds the picture just encoded. The next delta is taken
        // against it and last_rgb() returns it, while current_ is free to be overwritten.
        std::swap(current_, previous_);
        return {size, Bytes(out_.begin(), out_.begin() + size)};
    }

    // The picture the last encode converted.
    Bytes last_rgb() const { return previous_; }

    // rows_ must stay declared before encoder_: members are built in declaration order, and the
    // encoder's constructor is given a pointer into rows_.
    Bytes current_, previous_, rows_, out_;
    ZmbvEncoder encoder_;
};

// All 256 colours differ: green holds c / 4 and the low bits of red hold c % 4. Swapping one index
// for another therefore always changes the colour, unless a test copies an entry on purpose. Entry
// 250, for example, is (58, 62, 22).
Palette test_palette() {
    Palette p{};
    for (int c = 0; c < 256; ++c) {
        p[3 * c] = static_cast<uint8_t>(c % 64);
        p[3 * c + 1] = static_cast<uint8_t>((c / 4) % 64);
        p[3 * c + 2] = static_cast<uint8_t>((c * 7) % 64);
    }
    return p;
}

// Indices run from 0 at the top left to 39 + 49 = 88 at the bottom right, which leaves the entries
// above 88 unused for tests that need a spare one.
Bytes gradient_picture() {
    Bytes p(64000);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) p[y * 320 + x] = static_cast<uint8_t>((x / 8 + y / 4) & 0xFF);
    return p;
}

// Only the first 32000 bytes, the upper 100 rows, become noise from a seeded generator; the lower
// half stays the gradient. The same seed gives the same picture.
Bytes noisy_picture(uint32_t seed) {
    Bytes p = gradient_picture();
    for (int i = 0; i < 32000; ++i) {
        seed = seed * 1103515245u + 12345u;
        p[i] = static_cast<uint8_t>(seed >> 16);
    }
    return p;
}

TEST_F(ZmbvTest, PaletteConversion) {
    struct Case {
        uint8_t r, g, b;
        uint32_t factor;
        uint8_t blue, green, red;
    };
    // The expected bytes fit v * 4 + v / 16 cut to eight bits, then multiplied by factor / 256 and
    // rounded down. For example 40 gives 162, and 162 * 200 / 256 is 126. Components above 63 are
    // not clamped: 64 gives 260, which is cut to 4.
    const Case cases[] = {
        {63, 0, 32, 256, 130, 0, 255}, {63, 63, 63, 0, 0, 0, 0},     {63, 63, 63, 128, 127, 127, 127},
        {1, 2, 3, 256, 12, 8, 4},      {16, 47, 62, 256, 251, 190, 65}, {64, 255, 0, 256, 0, 255, 4},
        {40, 20, 10, 200, 31, 63, 126},
    };
    for (const Case& c : cases) {
        Palette palette{};
        palette[3 * 9] = c.r;
        palette[3 * 9 + 1] = c.g;
        palette[3 * 9 + 2] = c.b;
        // Only the first and the last pixel use entry 9, so a conversion that starts late or stops
        // early is caught.
        Bytes picture(64000, 0);
        picture[0] = 9;
        picture[63999] = 9;
        palette_to_rgb32(current_.data(), picture.data(), palette, c.factor);
        for (size_t at : {size_t{0}, size_t{63999 * 4}}) {
            EXPECT_EQ(current_[at], c.blue) << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << " f" << c.factor;
            EXPECT_EQ(current_[at + 1], c.green);
            EXPECT_EQ(current_[at + 2], c.red);
            EXPECT_EQ(current_[at + 3], 0);
        }
        EXPECT_EQ(current_[4], 0);  // entry 0 is black
    }
}

TEST_F(ZmbvTest, KeyFrameCarriesThePicture) {
    const Chunk key = encode(noisy_picture(1), test_palette(), true);
    ZmbvDecoder decoder;
    std::string why;
    ASSERT_TRUE(decoder.decode(key.data, &why)) << why;
    EXPECT_TRUE(decoder.key());
    EXPECT_TRUE(decoder.frame() == last_rgb());
    size_t end = 0;
    // The block starts at byte 9, after seven header bytes and the two bytes that open the zlib
    // stream. Reaching the end of the data also shows that the picture was sent as a single
    // fixed-Huffman block.
    decode_fixed_block(key.data, 9, &end);
    EXPECT_EQ(end, key.data.size()) << "the frame ends with the empty stored block";
}

TEST_F(ZmbvTest, UnchangedDeltaIsAnEmptyBlockTable) {
    const Bytes picture = gradient_picture();
    encode(picture, test_palette(), true);
    const Chunk delta = encode(picture, test_palette(), false);
    ASSERT_EQ(delta.data[0], 0x00);
    size_t end = 0;
    // A delta's block starts right after the flag byte, since the zlib header was sent with the
    // key frame.
    const std::vector<Token> tokens = decode_fixed_block(delta.data, 1, &end);
    // The four literals and two matches give 4 + 258 + 258 = 520 zero bytes, two for each of the
    // 260 blocks.
    EXPECT_EQ(describe(tokens), describe({literal(0), literal(0), literal(0), literal(0), match(258, 4),
                                          match(258, 4)}));
    EXPECT_EQ(end, delta.data.size());
    // The shortcut for a repeated frame gives these very bytes, whatever the
    // encoder wrote before.
    encode(noisy_picture(3), test_palette(), false);
    // The filler is not zero, so a byte that encode_unchanged counts but does not write would show
    // up in the comparison.
    Bytes out(kZmbvMaxFrameBytes, 0x55);
    const uint32_t size = encoder_.encode_unchanged(out.data());
    EXPECT_TRUE(Bytes(out.begin(), out.begin() + size) == delta.data);
}

// The largest frames there are, noise in every block, fit the buffer that
// kZmbvMaxFrameBytes sizes and decode.
TEST_F(ZmbvTest, NoiseInEveryBlockFitsTheFrameBuffer) {
    Bytes noise(64000);
    uint32_t seed = 5;
    for (uint8_t& p : noise) {
        seed = seed * 1103515245u + 12345u;
        p = static_cast<uint8_t>(seed >> 16);
    }
    // The multipliers 5, 7 and 9 are odd, and so is the difference between c and its inverse 255 -
    // c. Each component then differs by an odd amount modulo 64, so inverting the indices changes
    // every component of every pixel. For c = 0, red goes from 0 to 1275 % 64 = 59.
    Palette palette{};
    for (int c = 0; c < 256; ++c)
        for (int k = 0; k < 3; ++k) palette[3 * c + k] = static_cast<uint8_t>((c * (5 + 2 * k) + 17 * k) % 64);
    Bytes inverted = noise;
    for (uint8_t& p : inverted) p = static_cast<uint8_t>(~p);
    ZmbvDecoder decoder;
    std::string why;
    ASSERT_TRUE(decoder.decode(encode(noise, palette, true).data, &why)) << why;
    ASSERT_TRUE(decoder.decode(encode(inverted, palette, false).data, &why)) << why;
    EXPECT_EQ(decoder.changed().size(), 260u);
    EXPECT_TRUE(decoder.frame() == last_rgb());
}

// One key frame followed by one delta. blocks lists the block numbers the delta must send, counted
// as (y / 16) * 20 + x / 16.
struct DeltaCase {
    const char* name;
    std::function<void(Bytes& picture, Palette& palette)> prepare;  // before the key frame
    std::function<void(Bytes& picture, Palette& palette)> change;   // before the delta frame
    std::set<int> blocks;
};

TEST_F(ZmbvTest, DeltaFramesSendExactlyTheChangedBlocks) {
    const auto nothing = [](Bytes&, Palette&) {};
    // Index 250 appears nowhere in the gradient; this puts it in two blocks.
    const auto place_250 = [](Bytes& p, Palette&) {
        p[5 * 16 + 3] = 250;                 // block 5
        p[(7 * 16 + 15) * 320 + 319] = 250;  // block 7 * 20 + 19
    };
    // Pixel (100, 192), for example, lies in block 12 * 20 + 6 = 246. The palette cases check that
    // blocks are chosen by resulting colour: a new index of equal colour sends nothing, while a
    // recoloured entry sends each block that uses it.
    const std::vector<DeltaCase> cases = {
        {"nothing changed", nothing, nothing, {}},
        {"pixel (319, 199)", nothing, [](Bytes& p, Palette&) { p[199 * 320 + 319] ^= 1; }, {259}},
        {"pixel (0, 0)", nothing, [](Bytes& p, Palette&) { p[0] ^= 1; }, {0}},
        {"pixels (16, 15) and (15, 16)", nothing,
         [](Bytes& p, Palette&) {
             // These two pixels touch the corner of block 0 from the right and from below, so a
             // block edge misplaced by one pixel would give other numbers.
             p[15 * 320 + 16] ^= 1;
             p[16 * 320 + 15] ^= 1;
         },
         {1, 20}},
        {"pixel in the last block row", nothing, [](Bytes& p, Palette&) { p[192 * 320 + 100] ^= 1; }, {246}},
        {"other index, same colour", nothing,
         [](Bytes& p, Palette& pal) {
             std::copy(pal.begin(), pal.begin() + 3, pal.begin() + 3 * 250);
             p[0] = 250;  // was index 0, of that very colour
         },
         {}},
        {"colour of an entry used in two blocks", place_250, [](Bytes&, Palette& pal) { pal[3 * 250] ^= 0x11; },
         {5, 159}},
        {"colour of an unused entry", nothing, [](Bytes&, Palette& pal) { pal[3 * 251] ^= 0x11; }, {}},
    };
    for (const DeltaCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes picture = gradient_picture();
        Palette palette = test_palette();
        c.prepare(picture, palette);
        // The decoder is new for each case but the encoder is not, so each case has to open with a
        // key frame.
        ZmbvDecoder decoder;
        std::string why;
        ASSERT_TRUE(decoder.decode(encode(picture, palette, true).data, &why)) << why;
        c.change(picture, palette);
        ASSERT_TRUE(decoder.decode(encode(picture, palette, false).data, &why)) << why;
        EXPECT_EQ(decoder.changed(), c.blocks);
        EXPECT_TRUE(decoder.frame() == last_rgb());
    }
}

TEST_F(ZmbvTest, SinglePixelXorData) {
    Bytes picture = gradient_picture();
    const Palette palette = test_palette();
    ZmbvDecoder decoder;
    std::string why;
    ASSERT_TRUE(decoder.decode(encode(picture, palette, true).data, &why)) << why;
    const Bytes before = last_rgb();
    picture[199 * 320 + 319] ^= 0x55;
    ASSERT_TRUE(decoder.decode(encode(picture, palette, false).data, &why)) << why;
    const Bytes after = last_rgb();
    const Bytes& payload = decoder.payload();
    // The table takes 520 bytes. One block of the last row follows, which is 8 lines of 16 pixels
    // at 4 bytes each, as only 200 - 192 lines remain there.
    ASSERT_EQ(payload.size(), 520u + 8 * 64);
    // Block 259 has its flag at 2 * 259 = 518; the count below then proves the other 519 table
    // bytes zero.
    EXPECT_EQ(payload[518], 1);
    EXPECT_EQ(std::count(payload.begin(), payload.begin() + 520, 0), 519);
    const size_t pixel = (199 * 320 + 319) * 4;
    for (size_t n = 0; n < 8 * 64; ++n) {
        // The pixel is the last of the block's last line, at 7 * 64 + 15 * 4 = 508, so only the
        // final four bytes may differ from zero.
        const uint8_t expected = n >= 7 * 64 + 60 ? before[pixel + n - (7 * 64 + 60)] ^ after[pixel + n - (7 * 64 + 60)] : 0;
        EXPECT_EQ(payload[520 + n], expected) << n;
    }
}

TEST_F(ZmbvTest, OneStreamFromEachKeyFrameThroughItsDeltas) {
    const Palette palette = test_palette();
    Palette faded = palette;
    for (uint8_t& v : faded) v = static_cast<uint8_t>(v / 2);
    Bytes moving = gradient_picture();
    ZmbvDecoder decoder;
    // The second key frame, at f = 4, restarts the stream midway, and the deltas after it must
    // decode against the new one.
    const bool keys[] = {true, false, false, false, true, false, false};
    for (int f = 0; f < 7; ++f) {
        SCOPED_TRACE(f);
        // A square that moves, noise that changes, and a palette that flips.
        for (int y = 40; y < 80; ++y)
            for (int x = 0; x < 40; ++x) moving[y * 320 + x + f * 37] = static_cast<uint8_t>(200 + f);
        if (f == 2) moving = noisy_picture(7);
        // Frame 3 changes the palette and frame 5 the factor, so nearly the whole picture changes
        // colour although few indices do.
        const Chunk c = encode(moving, f == 3 ? faded : palette, keys[f], f == 5 ? 100 : 256);
        std::string why;
        ASSERT_TRUE(decoder.decode(c.data, &why)) << why;
        EXPECT_EQ(decoder.key(), keys[f]);
        EXPECT_TRUE(decoder.frame() == last_rgb());
    }
}

}  // namespace
