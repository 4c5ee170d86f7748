// The cap on log lines that outside traffic can cause.
#include "log_line_limit.h"

#include <gtest/gtest.h>

#include <chrono>

namespace lanprobe::cli {
namespace {

using namespace std::chrono_literals;
using Clock = LogLineLimit::Clock;

TEST(CliLogLineLimit, AFewLinesAWindowThenOneCountOfTheRest) {
  LogLineLimit limit(3, 1s);
  const Clock::time_point start = Clock::now();
  int written = 0;
  for (int i = 0; i < 1000; ++i) written += limit.Allow(start + i * 500us) ? 1 : 0;
  EXPECT_EQ(written, 3);
  // Told once the window has ended, and only once.
  EXPECT_EQ(limit.TakeSuppressed(start + 999ms), 0u);
  EXPECT_EQ(limit.TakeSuppressed(start + 1s), 997u);
  EXPECT_EQ(limit.TakeSuppressed(start + 2s), 0u);
  // A new window lets a few through again.
  EXPECT_TRUE(limit.Allow(start + 3s));
}

TEST(CliLogLineLimit, LinesHeldBackAreToldEvenWhenTheNextWindowStartsFirst) {
  LogLineLimit limit(1, 1s);
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(limit.Allow(start));
  EXPECT_FALSE(limit.Allow(start + 10ms));
  EXPECT_TRUE(limit.Allow(start + 1500ms));
  EXPECT_FALSE(limit.Allow(start + 1600ms));
  EXPECT_EQ(limit.TakeSuppressed(start + 1700ms), 1u);  // the first window's
  EXPECT_EQ(limit.TakeSuppressed(start + 2500ms), 1u);  // the second's
  EXPECT_EQ(limit.TakeSuppressed(Clock::time_point::max()), 0u);
}

}  // namespace
}  // namespace lanprobe::cli
