// Reading a run's reply, its printed report and the exit statuses.
#include "check_result.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lanprobe::cli {
namespace {

using ::testing::HasSubstr;

// The output text spans two lines and is printed with each line indented by two spaces; the
// leading space of testTime " 0:00:01" is dropped in "(0:00:01)".
TEST(CliCheckResult, FailedRunWithItsError) {
  const TestOutcome outcome = ReadTestOutcome(
      R"(<testResult device="eth5" test="linkTest" percentComplete="100" currentState="failed" )"
      R"(loop="0" recordNum="0" OperationCaption="" testTime=" 0:00:01"><output>checked
twice</output><error caption="Did not detect an active link" time="Fri Dec  4 15:54:52 2026" )"
      R"(errorCode="123456">Intel adapter, Ran on CPU 0<repairAction>Check the cable</repairAction>)"
      R"(</error></testResult>)");
  EXPECT_EQ(outcome.verdict, Verdict::kFailed);
  EXPECT_EQ(ExitStatus(outcome.verdict), 1);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->caption, "Did not detect an active link");
  EXPECT_EQ(outcome.error->text, "Intel adapter, Ran on CPU 0");
  EXPECT_EQ(outcome.error->code, "123456");
  EXPECT_EQ(outcome.error->repairAction, "Check the cable");
  EXPECT_EQ(FormatOutcome(outcome),
            "eth5 linkTest: FAILED (0:00:01)\n"
            "  Error:      Did not detect an active link\n"
            "  Details:    Intel adapter, Ran on CPU 0\n"
            "  Error code: 123456\n"
            "  Repair:     Check the cable\n"
            "Output:\n"
            "  checked\n"
            "  twice\n");
}

// passed maps to 0, canceled and blocked to 3; anything that is no finished test result, whether
// running, a bare error, an empty or cut-off reply or another element, is an error with status 2.
TEST(CliCheckResult, StatesAndReplies) {
  struct Case {
    const char* reply;
    Verdict verdict;
    int status;
  };
  const Case cases[] = {
      {R"(<testResult test="t" currentState="passed"><output/></testResult>)", Verdict::kPassed, 0},
      {R"(<testResult test="t" currentState="canceled"/>)", Verdict::kCanceled, 3},
      {R"(<testResult test="t" currentState="blocked"/>)", Verdict::kBlocked, 3},
      {R"(<testResult test="t" currentState="running"/>)", Verdict::kError, 2},
      {R"(<error caption="Device not found" errorCode="000000">eth9</error>)", Verdict::kError, 2},
      {"", Verdict::kError, 2},
      {"<testResult", Verdict::kError, 2},
      {"<diagVersion>1</diagVersion>", Verdict::kError, 2},
  };
  for (const Case& c : cases) {
    const TestOutcome outcome = ReadTestOutcome(c.reply);
    EXPECT_EQ(outcome.verdict, c.verdict) << c.reply;
    EXPECT_EQ(ExitStatus(outcome.verdict), c.status) << c.reply;
  }
  // A bare error element still fills outcome.error, and SummarizeError joins it as "caption: text
  // [code]".
  const TestOutcome refused =
      ReadTestOutcome(R"(<error caption="Device not found" errorCode="000000">eth9</error>)");
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(SummarizeError(*refused.error), "Device not found: eth9 [000000]");
}

// Weight is not numeric: failure (1) outranks error (2), which outranks canceled or blocked (3),
// which outranks passed (0); WorseStatus(3, 2) is 2.
TEST(CliCheckResult, TheWeightierStatusWins) {
  EXPECT_EQ(WorseStatus(0, 3), 3);
  EXPECT_EQ(WorseStatus(3, 2), 2);
  EXPECT_EQ(WorseStatus(2, 1), 1);
  EXPECT_EQ(WorseStatus(1, 3), 1);
  EXPECT_EQ(WorseStatus(1, 0), 1);
  EXPECT_EQ(WorseStatus(0, 0), 0);
}

}  // namespace
}  // namespace lanprobe::cli
