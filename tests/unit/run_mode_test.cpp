// Tests of the run-mode questions: environment variables, diagconfig.xml in the
// working directory, and how a missing or malformed file is treated.
#include "common/run_mode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/debug_log.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

class RunModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDebugEnabled(false);
    // The answers read from diagconfig.xml are cached, so each test starts and ends by clearing
    // that cache.
    ResetRunModeConfiguration();
  }
  void TearDown() override {
    SetDebugEnabled(false);
    ResetRunModeConfiguration();
  }
  void WriteConfiguration(const std::string& text) {
    dir_.Write("diagconfig.xml", text);
    // Clears the cache after writing, so the next question reads the new text.
    ResetRunModeConfiguration();
  }

  testing::ScopedTempDir dir_{true};
  // Passing nullptr unsets the variable for the test, so a value in the caller's environment
  // cannot change the answers.
  testing::ScopedEnv quellan_{"QUELLAN", nullptr};
  testing::ScopedEnv diagsCd_{"QXDIAGS_CD", nullptr};
};

TEST_F(RunModeTest, EnvironmentVariablesChooseTheEnvironment) {
  const struct {
    const char* quellan;
    const char* diagsCd;
    // IsOnline is true only when neither variable is set.
    bool isQuellan, isDiagsCd, isOnline;
  } cases[] = {
      {nullptr, nullptr, false, false, true},
      {nullptr, "1", false, true, false},
      {"", nullptr, true, false, false},  // set with no value still counts
      {"0", "0", true, true, false},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv quellan("QUELLAN", c.quellan);
    testing::ScopedEnv diagsCd("QXDIAGS_CD", c.diagsCd);
    EXPECT_EQ(IsQuellan(), c.isQuellan);
    EXPECT_EQ(IsDiagsCD(), c.isDiagsCd);
    EXPECT_EQ(IsOnline(), c.isOnline);
  }
  // IsWinPE is false in every case here.
  EXPECT_FALSE(IsWinPE());
}

TEST_F(RunModeTest, WithoutConfigurationFileOnlyTheHealthDriverIsOn) {
  EXPECT_FALSE(IsFactory());
  EXPECT_FALSE(IsZorvik());
  EXPECT_FALSE(IsSurveyOnly());
  // With no file, the health driver defaults to on and every other file answer defaults to off.
  EXPECT_TRUE(UseHealthDriver());

  // A missing file counts as read: one that appears later is not seen.
  dir_.Write("diagconfig.xml", "<diagconfig><factory/></diagconfig>");
  EXPECT_FALSE(IsFactory());
  ResetRunModeConfiguration();
  EXPECT_TRUE(IsFactory());
}

TEST_F(RunModeTest, ConfigurationChildrenAnswerTheFileQuestions) {
  // Element names match without regard to case, and only direct children of the root count.
  // healthDriver turns off only for the exact value 0; an empty or missing attribute leaves it on.
  const struct {
    const char* text;
    bool factory, zorvik, healthDriver;
  } cases[] = {
      {"<diagconfig><factory/></diagconfig>", true, false, true},
      {"<anything><zorvik/></anything>", false, true, true},  // the root name is not looked at
      {"<diagconfig><FACTORY/><Zorvik/></diagconfig>", true, true, true},
      {"<diagconfig><a><factory/></a></diagconfig>", false, false, true},  // children only
      {"<diagconfig><vm healthDriver=\"0\"/></diagconfig>", false, false, false},
      {"<diagconfig><vm healthDriver=\"1\"/></diagconfig>", false, false, true},
      {"<diagconfig><vm healthDriver=\"\"/></diagconfig>", false, false, true},
      {"<diagconfig><vm/></diagconfig>", false, false, true},
      {"", false, false, true},  // an empty file reads as nothing
  };
  for (const auto& c : cases) {
    WriteConfiguration(c.text);
    EXPECT_EQ(IsFactory(), c.factory) << c.text;
    EXPECT_EQ(IsZorvik(), c.zorvik) << c.text;
    EXPECT_EQ(UseHealthDriver(), c.healthDriver) << c.text;
  }
}

TEST_F(RunModeTest, SurveyOnlyNeedsTheFirstModeForTheCurrentEnvironment) {
  // surveyOnly must be exactly 1, envior must equal the current environment's name exactly in
  // lower case, and only the first mode element is read.
  const struct {
    const char* quellan;
    const char* diagsCd;
    const char* text;
    bool surveyOnly;
  } cases[] = {
      {nullptr, nullptr, R"(<diagconfig><mode surveyOnly="1" envior="online"/></diagconfig>)",
       true},
      {nullptr, nullptr, R"(<diagconfig><mode surveyOnly="1" envior="Online"/></diagconfig>)",
       false},
      {nullptr, nullptr, R"(<diagconfig><mode surveyOnly="yes" envior="online"/></diagconfig>)",
       false},
      {nullptr, nullptr, R"(<diagconfig><mode envior="online"/></diagconfig>)", false},
      {nullptr, nullptr, R"(<diagconfig><mode surveyOnly="1"/></diagconfig>)", false},
      {nullptr, nullptr,
       R"(<diagconfig><mode surveyOnly="0" envior="online"/>)"
       R"(<mode surveyOnly="1" envior="online"/></diagconfig>)",
       false},  // only the first mode counts
      {nullptr, "1", R"(<diagconfig><mode surveyOnly="1" envior="diagscd"/></diagconfig>)", true},
      {nullptr, "1", R"(<diagconfig><mode surveyOnly="1" envior="online"/></diagconfig>)", false},
      {"1", nullptr, R"(<diagconfig><mode surveyOnly="1" envior="quellan"/></diagconfig>)", true},
      {"1", "1", R"(<diagconfig><mode surveyOnly="1" envior="diagscd"/></diagconfig>)",
       true},  // the diagnostics CD comes before quellan
      {nullptr, "1",
       R"(<diagconfig><factory/><mode surveyOnly="1" envior="factory"/></diagconfig>)", true},
      {nullptr, "1",
       R"(<diagconfig><factory/><mode surveyOnly="1" envior="diagscd"/></diagconfig>)", false},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv quellan("QUELLAN", c.quellan);
    testing::ScopedEnv diagsCd("QXDIAGS_CD", c.diagsCd);
    // Per the last cases, a factory element makes factory the current environment ahead of the
    // diagnostics CD. The diagnostics CD in turn comes before quellan, and online comes last.
    WriteConfiguration(c.text);
    EXPECT_EQ(IsSurveyOnly(), c.surveyOnly) << c.text;
  }
}

TEST_F(RunModeTest, MalformedFileIsLoggedAndReadAgainAtTheNextQuestion) {
  // An opened factory tag that is never closed makes the file malformed.
  dir_.Write("diagconfig.xml", "<diagconfig><factory></diagconfig>");
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  // A malformed file is not cached, so the second question reads it again and logs the error
  // again.
  EXPECT_FALSE(IsFactory());
  EXPECT_TRUE(UseHealthDriver());
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Each question tried the file again, so each logged the error text.
  const std::string error = "XML Parsing Error (line 1, position 34) Missing end tag: diagconfig";
  const size_t first = log.find(error);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(error, first + 1), std::string::npos) << log;

  // No reset is needed here, because the malformed read was never kept.
  dir_.Write("diagconfig.xml", "<diagconfig><factory/></diagconfig>");
  EXPECT_TRUE(IsFactory());
}

TEST_F(RunModeTest, QuestionsFromSeveralThreadsAgree) {
  // Three answers the file must give together: zorvik on, survey-only on in the online
  // environment, and factory off.
  WriteConfiguration(R"(<diagconfig><zorvik/><mode surveyOnly="1" envior="online"/></diagconfig>)");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        // Four threads ask 50 rounds each, 200 in all, starting together on a freshly cleared
        // cache. Any round that disagrees is counted.
        if (!IsZorvik() || !IsSurveyOnly() || IsFactory()) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace lanprobe
