// Progress of a running test from its diagUpdate messages.
#include "progress_display.h"

#include <gtest/gtest.h>

namespace lanprobe::cli {
namespace {

// A diagUpdate counts only with a test attribute. Other elements and unparseable text give no
// status rather than throwing, and a percent above 100 is capped at 100.
TEST(CliProgressDisplay, ReadsTestUpdatesOnly) {
  const auto status = ParseTestUpdate(
      R"(<diagUpdate device="eth0" test="linkTest" percentComplete="35" currentState="running" )"
      R"(loop="0" recordNum="0" OperationCaption="Checking link"/>)");
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (TestStatus{"eth0", "linkTest", "running", "Checking link", 35}));
  EXPECT_FALSE(ParseTestUpdate(R"(<diagUpdate device="eth0" percentComplete="50"/>)"));
  EXPECT_FALSE(ParseTestUpdate(R"(<diagEvent caption="x"/>)"));
  EXPECT_FALSE(ParseTestUpdate("<diagUpdate"));
  EXPECT_EQ(ParseTestUpdate(R"(<diagUpdate test="t" percentComplete="250"/>)")->percent, 100);
}

TEST(CliProgressDisplay, BarAndPlainLine) {
  TestStatus status{"eth0", "linkTest", "running", "Checking link", 35};
  // The bar has 20 cells, so 35% fills 35*20/100 = 7. At width 40 the operation caption no longer
  // fits and is dropped.
  EXPECT_EQ(FormatProgressBar(status, 80), "[#######-------------]  35%  running  Checking link");
  EXPECT_EQ(FormatProgressBar(status, 40), "[#######-------------]  35%  running");
  status.percent = 100;
  status.operation.clear();
  EXPECT_EQ(FormatProgressBar(status, 80), "[####################] 100%  running");
  // The plain line gives device and test, then state and percent. " - operation" is added only
  // when an operation is set, and an empty device leaves just the test name.
  EXPECT_EQ(FormatProgressLine(status), "eth0 linkTest: running 100%");
  status.device.clear();
  status.operation = "Step";
  EXPECT_EQ(FormatProgressLine(status), "linkTest: running 100% - Step");
}

}  // namespace
}  // namespace lanprobe::cli
