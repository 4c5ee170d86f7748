// A cap on log lines that outside traffic can cause.
#include "log_line_limit.h"

namespace lanprobe::cli {

// A window ends only when a later call finds its length has passed; its held-back count then moves
// to told_ for TakeSuppressed.
void LogLineLimit::EndWindowIfPassed(Clock::time_point now) {
  if (written_ == 0 || now - windowStart_ < window_) return;
  told_ += heldBack_;
  heldBack_ = 0;
  written_ = 0;
}

bool LogLineLimit::Allow(Clock::time_point now) {
  EndWindowIfPassed(now);
  // Windows start at the first line written, not on a fixed tick.
  if (written_ == 0) windowStart_ = now;
  if (written_ < linesPerWindow_) {
    ++written_;
    return true;
  }
  ++heldBack_;
  return false;
}

uint64_t LogLineLimit::TakeSuppressed(Clock::time_point now) {
  EndWindowIfPassed(now);
  const uint64_t suppressed = told_;
  told_ = 0;
  return suppressed;
}

}  // namespace lanprobe::cli
