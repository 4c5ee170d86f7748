// The process-wide debug log: a switch and a printf-style writer to standard error.
#include "common/debug_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace lanprobe {

namespace {
std::atomic<bool> g_debug_enabled{false};
}  // namespace

void SetDebugEnabled(bool enabled) {
  g_debug_enabled.store(enabled, std::memory_order_relaxed);
}

bool IsDebugEnabled() {
  return g_debug_enabled.load(std::memory_order_relaxed);
}

int DebugPrint(const char* format, ...) {
  if (!IsDebugEnabled() || format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  const int written = std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
  return written < 0 ? 0 : written;
}

}  // namespace lanprobe
