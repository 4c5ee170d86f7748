// Tests of the debug log switch and writer.
#include "common/debug_log.h"

#include <gtest/gtest.h>

namespace lanprobe {
namespace {

// Both SetUp and TearDown switch the log off, so no test depends on a switch another test left on.
class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDebugEnabled(false); }
  void TearDown() override { SetDebugEnabled(false); }
};

TEST_F(DebugLogTest, OffWritesNothingAndAnswersZero) {
  EXPECT_FALSE(IsDebugEnabled());
  ::testing::internal::CaptureStderr();
  // While the log is off, DebugPrint writes nothing and returns 0 rather than the formatted
  // length.
  const int written = DebugPrint("x%d\n", 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(written, 0);
}

TEST_F(DebugLogTest, OnWritesTheTextAsGivenAndAnswersItsLength) {
  SetDebugEnabled(true);
  EXPECT_TRUE(IsDebugEnabled());
  ::testing::internal::CaptureStderr();
  const int first = DebugPrint("x%d\n", 1);
  const int second = DebugPrint("%s", "no line feed");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "x1\nno line feed");
  // The count is the formatted length: "x%d\n" with 1 gives "x1\n", which is 3 characters, and "no
  // line feed" is 12.
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 12);
}

TEST_F(DebugLogTest, SwitchingOffSilencesItAgain) {
  SetDebugEnabled(true);
  SetDebugEnabled(false);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(DebugPrint("hidden\n"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace lanprobe
