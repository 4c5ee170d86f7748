// The deadline of every socket wait, on the steady (real, monotonic) clock.
//
// The rule: no socket wait follows the component's test clock (common/clock.h,
// LANPROBE_TIME_SCALE). What a socket waits for is a peer that keeps real time, so a faster
// clock could only make a wait fail that would pass. Pauses the component makes on its own
// (SleepMilliseconds between echoes, before a retry, before a large body) are not socket
// waits: they keep following the test clock, which is how tests skip them.
#pragma once

#include <algorithm>
#include <chrono>

namespace lanprobe {

class SteadyDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  /// `milliseconds` from now; a negative length is treated as 0.
  static SteadyDeadline After(long long milliseconds) {
    return SteadyDeadline(Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0LL)));
  }

  /// Whole milliseconds left, 0 once passed; capped so that poll can take it.
  int RemainingMs() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(at_ - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, kLongestWaitMs));
  }
  bool Passed() const { return Clock::now() >= at_; }

 private:
  static constexpr long long kLongestWaitMs = 1LL << 30;
  explicit SteadyDeadline(Clock::time_point at) : at_(at) {}
  Clock::time_point at_;
};

}  // namespace lanprobe
