// The run-mode exports, answered from the environment and diagconfig.xml.
#include <gtest/gtest.h>

#include "abi/component_fixture.h"

namespace lanprobe::testing {
namespace {

using RunModeAbiTest = ComponentFixture;

// The inner block clears its two variables again at the lines after it rather than relying on
// anything left behind, so the second half sees neither QXDIAGS_CD nor QUELLAN.
TEST_F(RunModeAbiTest, EnvironmentFlags) {
  {
    // With QXDIAGS_CD set and QUELLAN unset, the CD flag reads 1 while online reads 0, so the CD
    // mode excludes online.
    ScopedEnv cd("QXDIAGS_CD", "1");
    ScopedEnv quellan("QUELLAN", nullptr);
    EXPECT_EQ(api().dvmIsDiagsCD(), 1);
    EXPECT_EQ(api().dvmIsQuellan(), 0);
    EXPECT_EQ(api().dvmIsOnline(), 0);
  }
  ScopedEnv cd("QXDIAGS_CD", nullptr);
  ScopedEnv quellan("QUELLAN", nullptr);
  EXPECT_EQ(api().dvmIsOnline(), 1);
  EXPECT_EQ(api().dvmIsWinPE(), 0);
}

TEST_F(RunModeAbiTest, ConfigurationFile) {
  ScopedEnv cd("QXDIAGS_CD", nullptr);
  ScopedEnv quellan("QUELLAN", nullptr);
  // The file is written before the first query, so the answers come from it.
  workDir_.Write("diagconfig.xml",
                 "<diagconfig><factory/><mode surveyOnly='1' envior='factory'/>"
                 "<vm healthDriver='0'/></diagconfig>");
  EXPECT_EQ(api().dvmIsFactory(), 1);
  EXPECT_EQ(api().dvmIsZorvik(), 0);
  EXPECT_EQ(api().dvmIsSurveyOnly(), 1);
  EXPECT_EQ(api().dvmUseHealthDriver(), 0);
}

// Without diagconfig.xml the defaults hold: not factory, not survey-only, health driver on.
TEST_F(RunModeAbiTest, WithoutConfigurationFile) {
  EXPECT_EQ(api().dvmIsFactory(), 0);
  EXPECT_EQ(api().dvmIsSurveyOnly(), 0);
  EXPECT_EQ(api().dvmUseHealthDriver(), 1);
}

}  // namespace
}  // namespace lanprobe::testing
