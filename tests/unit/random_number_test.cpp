// Tests of the seeded lagged-Fibonacci generator.
#include "common/random_number.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace lanprobe {
namespace {

// The 55 words the generator's state is built from before the seed moves it.
constexpr std::array<uint32_t, 55> kTable = {
    0x99353733, 0x01303454, 0x0F056788, 0x25CCE7A1, 0x335612BA, 0x29051643, 0x74048753, 0x61760547,
    0x89365876, 0x48967407, 0x112564E9, 0x36D730C6, 0x52B958A2, 0x0A41D10B, 0x13487393, 0x2D9287F9,
    0x14075C95, 0x43A6504A, 0x9982C57B, 0x86FF7455, 0x64584786, 0x54305283, 0x58904647, 0x72945614,
    0x90751493, 0x56149085, 0x7657F689, 0x53765845, 0x66234982, 0x43765934, 0x583F6095, 0x4A975B47,
    0x564C875E, 0x94407E45, 0x64298F54, 0x17569E12, 0x5A4C5645, 0x8A52E480, 0x4648C356, 0x3986B747,
    0x1476235E, 0x45CF5943, 0x07021975, 0x56438571, 0x05647587, 0x14D76B1C, 0x7C8B3644, 0x0454F396,
    0x2B3584A5, 0x983B26C0, 0x45ED7D54, 0x67D536D8, 0x4980A443, 0x6B70F077, 0x4E567568};

// The start state as one 1760-bit number, word 0 most significant, moved right
// bit by bit. A whole-word move is a true rotation; each single-bit step takes
// the bit entering the top from the second-lowest bit (bit 1 of word 54).
std::array<uint32_t, 55> ReferenceState(uint32_t seed) {
  constexpr size_t kBits = 55 * 32;
  // Seeds that differ by a multiple of 1760 give the same start state.
  const uint32_t s = seed % kBits;
  std::vector<bool> bits(kBits);
  // Bit 0 is the top bit of word 0, so b / 32 picks the word and 31 - b % 32 picks the bit inside
  // it.
  for (size_t b = 0; b < kBits; ++b) bits[b] = (kTable[b / 32] >> (31 - b % 32)) & 1u;

  std::vector<bool> moved(kBits);
  // Whole words move first. For seed 100 that is 96 bits, three words, followed by 100 % 32 = 4
  // single-bit steps below.
  const size_t wordShift = (s / 32) * 32;
  for (size_t b = 0; b < kBits; ++b) moved[(b + wordShift) % kBits] = bits[b];
  for (uint32_t step = 0; step < s % 32; ++step) {
    std::vector<bool> next(kBits);
    for (size_t b = 1; b < kBits; ++b) next[b] = moved[b - 1];
    next[0] = moved[kBits - 2];
    moved = next;
  }

  std::array<uint32_t, 55> state{};
  for (size_t b = 0; b < kBits; ++b) {
    if (moved[b]) state[b / 32] |= 1u << (31 - b % 32);
  }
  return state;
}

// Knuth's additive generator written out from its definition.
std::vector<uint32_t> ReferenceSequence(std::array<uint32_t, 55> state, size_t count) {
  std::vector<uint32_t> values;
  // Starting from j=23 and k=54, the first value is state[54] + state[23], stored back into
  // state[54].
  int j = 23;
  int k = 54;
  for (size_t n = 0; n < count; ++n) {
    state[k] += state[j];
    values.push_back(state[k]);
    // Adding 54 modulo 55 steps each index down by one, so the second value uses words 53 and 22.
    j = (j + 54) % 55;
    k = (k + 54) % 55;
  }
  return values;
}

std::vector<uint32_t> Draw(cRandomNumber& generator, size_t count) {
  std::vector<uint32_t> values;
  for (size_t n = 0; n < count; ++n) values.push_back(generator.Next32());
  return values;
}

TEST(RandomNumberTest, FirstValueAfterSeedZero) {
  cRandomNumber generator(0);
  EXPECT_EQ(generator.GetSeed(), 0u);
  EXPECT_EQ(generator.Next32(), 0xC0EACB7Cu);
  // Seed 0 leaves the table unmoved, so the second draw is word 53 plus word 22, with unsigned
  // wrap-around.
  EXPECT_EQ(generator.Next32(), kTable[22] + kTable[53]);
}

TEST(RandomNumberTest, SeedsEqualModulo1760GiveTheSameSequence) {
  cRandomNumber zero(0);
  cRandomNumber period(1760);
  cRandomNumber twice(3520);
  EXPECT_EQ(period.GetSeed(), 0u);
  // 300 draws go past the 55 words of state, so later values depend on sums stored by earlier
  // draws.
  const std::vector<uint32_t> expected = Draw(zero, 300);  // past the 55-word state
  EXPECT_EQ(Draw(period, 300), expected);
  EXPECT_EQ(Draw(twice, 300), expected);
  cRandomNumber one(1761);
  // GetSeed reports the reduced seed, so 1761 gives 1.
  EXPECT_EQ(one.GetSeed(), 1u);
}

TEST(RandomNumberTest, SeedsRotateTheStartTable) {
  // Covers no move, single-bit steps, whole-word moves with and without extra steps, and the
  // largest reduced seed.
  for (const uint32_t seed : {0u, 1u, 2u, 31u, 32u, 33u, 100u, 1759u}) {
    cRandomNumber generator(seed);
    EXPECT_EQ(Draw(generator, 120), ReferenceSequence(ReferenceState(seed), 120))
        << "seed " << seed;
  }
  // Seed 32 is a move of whole words: word 0 of the table lands in word 1.
  std::array<uint32_t, 55> moved{};
  // A one-word move puts word i in word i + 1, with the last word wrapping to word 0.
  for (size_t i = 0; i < 55; ++i) moved[(i + 1) % 55] = kTable[i];
  cRandomNumber generator(32);
  EXPECT_EQ(generator.Next32(), moved[23] + moved[54]);
}

TEST(RandomNumberTest, SetSeedRestartsTheSequence) {
  cRandomNumber generator(5);
  const std::vector<uint32_t> first = Draw(generator, 80);
  generator.SetSeed(5);
  EXPECT_EQ(Draw(generator, 80), first);
}

TEST(RandomNumberTest, ClockSeedIsTheSecondsOfTheMinute) {
  cRandomNumber generator(cRandomNumber::kSeedFromClock);
  const uint32_t seed = generator.GetSeed();
  EXPECT_LE(seed, 59u);
  cRandomNumber replay(seed);
  EXPECT_EQ(Draw(generator, 10), Draw(replay, 10));
  // 0xFFFFFFFF reduced by 1760 would leave 575, so the bound of 59 shows this value takes the
  // clock path instead.
  generator.SetSeed(0xFFFFFFFFu);
  EXPECT_LE(generator.GetSeed(), 59u);
}

TEST(RandomNumberTest, Next64JoinsTwoDraws) {
  cRandomNumber wide(7);
  cRandomNumber narrow(7);
  for (int n = 0; n < 50; ++n) {
    const uint64_t high = narrow.Next32();
    const uint64_t low = narrow.Next32();
    // The first draw becomes the high half and the second the low half.
    EXPECT_EQ(wide.Next64(), (high << 32) | low);
  }
}

TEST(RandomNumberTest, NextBelowDrawsAgainAboveTheLimit) {
  cRandomNumber bounded(11);
  cRandomNumber raw(11);
  std::array<int, 3> counts{};
  constexpr int kDraws = 30000;
  for (int n = 0; n < kDraws; ++n) {
    // The limit is inclusive, so 2 allows 0..2. Draws are masked to two bits and a 3 is drawn
    // again, which the reference mirrors here.
    uint32_t expected = raw.Next32() & 3u;
    for (int retry = 0; expected > 2 && retry < 1000; ++retry) expected = raw.Next32() & 3u;
    const uint32_t value = bounded.NextBelow(2);
    ASSERT_EQ(value, expected) << "draw " << n;
    ++counts[value];
  }
  for (const int count : counts) {
    // Over 30000 draws, each of the three values should come near 10000; the accepted band is 9000
    // to 11000.
    EXPECT_GT(count, kDraws / 3 - kDraws / 30);
    EXPECT_LT(count, kDraws / 3 + kDraws / 30);
  }
}

TEST(RandomNumberTest, LimitEdges) {
  cRandomNumber generator(3);
  // A limit of 0 gives 0 for both widths.
  EXPECT_EQ(generator.NextBelow(0), 0u);
  EXPECT_EQ(generator.NextBelow64(0), 0u);
  for (int n = 0; n < 200; ++n) {
    EXPECT_LE(generator.NextBelow(1), 1u);
    EXPECT_LE(generator.NextBelow(1000), 1000u);  // a new limit replaces the cached one
    EXPECT_LE(generator.NextBelow(0x80000000u), 0x80000000u);
    EXPECT_LE(generator.NextBelow64(5), 5u);
    EXPECT_LE(generator.NextBelow64(0x100000000ull), 0x100000000ull);
  }

  // The largest limits keep every bit and take the first draw.
  cRandomNumber bounded(9);
  cRandomNumber raw(9);
  for (int n = 0; n < 20; ++n) {
    // An all-ones limit keeps every bit, so no draw is ever above it. Each NextBelow64 consumes
    // two raw draws, matching raw.Next64.
    EXPECT_EQ(bounded.NextBelow(0xFFFFFFFFu), raw.Next32());
    EXPECT_EQ(bounded.NextBelow64(UINT64_MAX), raw.Next64());
  }
}

}  // namespace
}  // namespace lanprobe
