// Tests of the component clock: speed setting, scaled ticks and sleeps.
#include "common/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace lanprobe {
namespace {

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = ClockSpeed(); }
  void TearDown() override { SetClockSpeed(previous_); }

  double previous_ = 1.0;
};

TEST(ParseClockSpeedTest, OnlyANumberOfAtLeastOneCounts) {
  const struct {
    const char* text;
    double speed;
  } cases[] = {
      {nullptr, 1.0}, {"", 1.0},    {"1", 1.0},   {"10", 10.0},   {"2.5", 2.5},
      {"0.5", 1.0},   {"0", 1.0},   {"-4", 1.0},  {"10x", 1.0},   {" 10", 1.0},
      {"abc", 1.0},   {"nan", 1.0}, {"inf", 1.0}, {"1e400", 1.0}, {"1e3", 1000.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseClockSpeed(c.text), c.speed) << (c.text ? c.text : "(null)");
  }
}

TEST_F(ClockTest, SetClockSpeedKeepsValidSpeedsAndTurnsOthersIntoOne) {
  SetClockSpeed(250.0);
  EXPECT_EQ(ClockSpeed(), 250.0);
  for (double bad : {0.0, 0.99, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    SetClockSpeed(bad);
    EXPECT_EQ(ClockSpeed(), 1.0) << bad;
  }
}

TEST_F(ClockTest, TicksRunFasterWithTheSpeedAndNeverGoBack) {
  SetClockSpeed(1000.0);
  const uint64_t before = TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const uint64_t fast = TickCount();
  EXPECT_GE(fast - before, 1999u);  // 2 ms of real time are 2000 ms of clock time

  SetClockSpeed(1.0);
  const uint64_t slow = TickCount();
  EXPECT_GE(slow, fast);  // slowing down does not rewind the clock
  SetClockSpeed(1000.0);
  EXPECT_GE(TickCount(), slow);
}

TEST_F(ClockTest, SleepLastsTheClockTimeAskedFor) {
  SetClockSpeed(1.0);
  uint64_t before = TickCount();
  SleepMilliseconds(3);
  EXPECT_GE(TickCount() - before, 3u);

  // Ten clock seconds at a thousand times the speed: about 10 ms of real time.
  SetClockSpeed(1000.0);
  const auto realBefore = std::chrono::steady_clock::now();
  before = TickCount();
  SleepMilliseconds(10000);
  EXPECT_GE(TickCount() - before, 10000u);
  EXPECT_LT(std::chrono::steady_clock::now() - realBefore, std::chrono::seconds(5));

  SleepMilliseconds(0);  // a yield, no wait
}

}  // namespace
}  // namespace lanprobe
