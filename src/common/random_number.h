// The component's repeatable pseudo-random numbers: an additive lagged-Fibonacci generator.
#pragma once

#include <array>
#include <cstdint>

namespace lanprobe {

/// Knuth's additive generator (lags 24 and 55) over 32-bit words, started from a
/// built-in table rotated by the seed, so a run can be repeated from its seed.
class cRandomNumber {
 public:
  /// Passed as a seed: take the seconds (0-59) of the current local time.
  static constexpr uint32_t kSeedFromClock = 0xFFFFFFFFu;
  /// Seeds that differ by this many give the same sequence.
  static constexpr uint32_t kSeedPeriod = 1760;

  explicit cRandomNumber(uint32_t seed = kSeedFromClock);
  virtual ~cRandomNumber() = default;

  /// Restarts the sequence; the effective seed is seed mod 1760.
  virtual void SetSeed(uint32_t seed);
  /// The effective seed in use (0 to 1759).
  virtual uint32_t GetSeed() const { return seed_; }
  /// Uniform value from 0 to `limit` inclusive (0 for a limit of 0).
  virtual uint32_t NextBelow(uint32_t limit);
  virtual uint32_t Next32();
  /// Uniform value from 0 to `limit` inclusive (0 for a limit of 0).
  virtual uint64_t NextBelow64(uint64_t limit);
  /// Two draws: the first in the high half.
  virtual uint64_t Next64();

 private:
  uint16_t j_ = 23;
  uint16_t k_ = 54;
  std::array<uint32_t, 55> state_{};
  uint32_t seed_ = 0;
  uint32_t limit_ = 0;
  uint32_t mask_ = 0;
  uint64_t limit64_ = 0;
  uint64_t mask64_ = 0;
};

}  // namespace lanprobe
