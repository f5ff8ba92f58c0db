// The ring that carries the card's output to the page.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "host/browser_sound.h"

namespace {

constexpr size_t kCap = BrowserSoundRing::kCapacity;

// Makes n samples that rise by one from `start`, so a lost, repeated or swapped sample shows up in
// a comparison. Values beyond 16 bits wrap in the cast.
std::vector<int16_t> counting(size_t n, int start) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(start + static_cast<int>(i));
    return v;
}

// Empties the ring. The buffer has room for ten samples more than the ring's capacity, so a take()
// that gave too many would show in the size.
std::vector<int16_t> take_all(BrowserSoundRing& ring) {
    std::vector<int16_t> out(kCap + 10);
    out.resize(ring.take(out.data(), out.size()));
    return out;
}

TEST(BrowserSoundRing, KeepsOrderAcrossTheWrapAndTakesNoMoreThanItHolds) {
    auto ring = std::make_unique<BrowserSoundRing>();
    std::vector<int16_t> out(kCap);
    // Move the head close to the end so that the next pushes wrap.
    const auto first = counting(kCap - 3, 0);
    ring->push(first.data(), first.size());
    ASSERT_EQ(ring->take(out.data(), kCap - 3), kCap - 3);
    // With three places left before the end, the five samples of a cross it: three before the wrap
    // and two after. Those of b follow behind.
    const auto a = counting(5, 100), b = counting(7, 200);
    ring->push(a.data(), a.size());
    ring->push(b.data(), b.size());
    EXPECT_EQ(ring->size(), 12u);
    ASSERT_EQ(ring->take(out.data(), 4), 4u);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 4), counting(4, 100));
    std::vector<int16_t> rest = take_all(*ring);
    // The four samples taken were 100 to 103, so 104 is what remains of a, ahead of the seven of
    // b.
    std::vector<int16_t> expected = {104};
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(rest, expected);
    // An empty ring gives nothing and says so by returning 0; it does not wait or pad with
    // silence.
    EXPECT_EQ(ring->take(out.data(), 10), 0u);
    EXPECT_EQ(ring->dropped(), 0u);
}

TEST(BrowserSoundRing, BeyondItsCapacityTheOldestSamplesGoAndAreCounted) {
    auto ring = std::make_unique<BrowserSoundRing>();
    const auto a = counting(kCap - 10, 0);
    ring->push(a.data(), a.size());
    const auto b = counting(25, 30000);
    ring->push(b.data(), b.size());
    EXPECT_EQ(ring->size(), kCap);
    // kCap - 10 held plus 25 new is 15 too many. The samples 0 to 14 go, which leaves 15 at the
    // front.
    EXPECT_EQ(ring->dropped(), 15u);
    const std::vector<int16_t> all = take_all(*ring);
    ASSERT_EQ(all.size(), kCap);
    EXPECT_EQ(all.front(), 15);
    EXPECT_EQ(std::vector<int16_t>(all.end() - 25, all.end()), b);

    // One push larger than the ring keeps only its newest samples.
    const auto huge = counting(kCap + 7, -20000);
    ring->push(huge.data(), huge.size());
    // The count runs on over the ring's life and take_all() does not reset it: 15 from before and
    // the 7 that did not fit now.
    EXPECT_EQ(ring->dropped(), 15u + 7u);
    const std::vector<int16_t> kept = take_all(*ring);
    ASSERT_EQ(kept.size(), kCap);
    // Compared with huge[7] instead of a written number: it is the first sample to survive,
    // whatever the capacity.
    EXPECT_EQ(kept.front(), huge[7]);
    EXPECT_EQ(kept.back(), huge.back());
}

}  // namespace
