// A cap on log lines that outside traffic can cause: a few in each window, the rest counted
// and told in one line, so that a flood of junk cannot fill the disk with the log.
#pragma once

#include <chrono>
#include <cstdint>

namespace lanprobe::cli {

class LogLineLimit {
 public:
  using Clock = std::chrono::steady_clock;

  LogLineLimit(int linesPerWindow, Clock::duration window)
      : linesPerWindow_(linesPerWindow), window_(window) {}

  /// True when a line may be written at `now`; otherwise it is counted as held back.
  bool Allow(Clock::time_point now);
  /// The lines held back in a window that has ended by `now`, to be told once; 0 while the
  /// window still runs or when none were held back.
  uint64_t TakeSuppressed(Clock::time_point now);

 private:
  void EndWindowIfPassed(Clock::time_point now);

  int linesPerWindow_;
  Clock::duration window_;
  Clock::time_point windowStart_{};  ///< when the window's first line was written
  int written_ = 0;                  ///< lines written in the window; 0: no window runs
  uint64_t heldBack_ = 0;            ///< in the window that runs
  uint64_t told_ = 0;                ///< held back in ended windows, not yet told
};

}  // namespace lanprobe::cli
