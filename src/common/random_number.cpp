// The component's repeatable pseudo-random numbers: an additive lagged-Fibonacci generator.
#include "common/random_number.h"

#include <algorithm>
#include <ctime>

namespace lanprobe {

namespace {

constexpr std::array<uint32_t, 55> kStartTable = {
    0x99353733, 0x01303454, 0x0F056788, 0x25CCE7A1, 0x335612BA, 0x29051643, 0x74048753, 0x61760547,
    0x89365876, 0x48967407, 0x112564E9, 0x36D730C6, 0x52B958A2, 0x0A41D10B, 0x13487393, 0x2D9287F9,
    0x14075C95, 0x43A6504A, 0x9982C57B, 0x86FF7455, 0x64584786, 0x54305283, 0x58904647, 0x72945614,
    0x90751493, 0x56149085, 0x7657F689, 0x53765845, 0x66234982, 0x43765934, 0x583F6095, 0x4A975B47,
    0x564C875E, 0x94407E45, 0x64298F54, 0x17569E12, 0x5A4C5645, 0x8A52E480, 0x4648C356, 0x3986B747,
    0x1476235E, 0x45CF5943, 0x07021975, 0x56438571, 0x05647587, 0x14D76B1C, 0x7C8B3644, 0x0454F396,
    0x2B3584A5, 0x983B26C0, 0x45ED7D54, 0x67D536D8, 0x4980A443, 0x6B70F077, 0x4E567568};

constexpr size_t kWords = kStartTable.size();

uint32_t SecondsOfLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  return static_cast<uint32_t>(std::clamp(local.tm_sec, 0, 59));  // a leap second counts as 59
}

// Smallest 2^n - 1 not below `limit`; spreading the top bit down cannot overflow.
template <typename T>
T MaskFor(T limit) {
  T mask = limit;
  for (unsigned shift = 1; shift < sizeof(T) * 8; shift *= 2) mask |= mask >> shift;
  return mask;
}

}  // namespace

cRandomNumber::cRandomNumber(uint32_t seed) {
  SetSeed(seed);
}

void cRandomNumber::SetSeed(uint32_t seed) {
  if (seed == kSeedFromClock) seed = SecondsOfLocalTime();
  seed_ = seed % kSeedPeriod;
  j_ = 23;
  k_ = 54;

  const uint32_t words = seed_ / 32;
  for (size_t i = 0; i < kWords; ++i) state_[(i + words) % kWords] = kStartTable[i];

  // The bit that enters word 0 is bit 1 of the last word, not bit 0: sequences of
  // earlier runs are reproduced only with this exact rule.
  for (uint32_t step = 0; step < seed_ % 32; ++step) {
    uint32_t carry = (state_[kWords - 1] >> 1) & 1u;
    for (size_t i = 0; i < kWords; ++i) {
      const uint32_t out = state_[i] & 1u;
      state_[i] = (state_[i] >> 1) | (carry << 31);
      carry = out;
    }
  }
}

uint32_t cRandomNumber::Next32() {
  state_[k_] += state_[j_];
  const uint32_t value = state_[k_];
  j_ = static_cast<uint16_t>(j_ == 0 ? kWords - 1 : j_ - 1u);
  k_ = static_cast<uint16_t>(k_ == 0 ? kWords - 1 : k_ - 1u);
  return value;
}

uint64_t cRandomNumber::Next64() {
  const uint64_t high = Next32();
  return (high << 32) | Next32();
}

uint32_t cRandomNumber::NextBelow(uint32_t limit) {
  if (limit == 0) return 0;
  if (limit != limit_) {
    limit_ = limit;
    mask_ = MaskFor(limit);
  }
  // The mask is below twice the limit, so each draw is kept with a chance of at least one half.
  uint32_t value = Next32() & mask_;
  while (value > limit_) value = Next32() & mask_;
  return value;
}

uint64_t cRandomNumber::NextBelow64(uint64_t limit) {
  if (limit == 0) return 0;
  if (limit != limit64_) {
    limit64_ = limit;
    mask64_ = MaskFor(limit);
  }
  uint64_t value = Next64() & mask64_;
  while (value > limit64_) value = Next64() & mask64_;
  return value;
}

}  // namespace lanprobe
