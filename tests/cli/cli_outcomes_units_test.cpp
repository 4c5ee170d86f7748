// How outcomes read: the pending power cycle of wake-on-LAN recognised exactly, and the
// countdown of a heartbeat wait.
#include <gtest/gtest.h>

#include "check_result.h"
#include "progress_display.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::cli {
namespace {

using lanprobe::testing::ScopedTempDir;

// A failed WOLTest whose only error is the placeholder caption. Depending on the state file, this
// reads as a pending power cycle or as a plain failure.
constexpr const char* kNoErrorOfItsOwn =
    R"(<testResult device="eth0" test="WOLTest" currentState="failed" testTime=" 0:00:01">)"
    R"(<error caption="Missing Error Description" errorCode="000000"/></testResult>)";

// A result counts as a power-off only when the state file reads exactly "PowerDown", with a
// trailing newline allowed, and the reply is a failed WOLTest with just the placeholder error. A
// different word or case, a missing file, a real error caption, another test or a passed reply all
// keep their usual verdict.
TEST(CliOutcomesPowerCycle, OnlyAFirstRunThatLeftPowerDownIsPending) {
  struct Case {
    std::string reply;
    const char* stateWord;  // nullptr: no state file
    Verdict verdict;
    int status;
  };
  const std::vector<Case> cases = {
      {kNoErrorOfItsOwn, "PowerDown", Verdict::kPowerOff, 4},
      {kNoErrorOfItsOwn, "PowerDown\n", Verdict::kPowerOff, 4},
      // The power-off refused puts the state back; the request never acknowledged keeps it.
      {kNoErrorOfItsOwn, "SendingRequest", Verdict::kFailed, 1},
      {kNoErrorOfItsOwn, "powerdown", Verdict::kFailed, 1},
      {kNoErrorOfItsOwn, nullptr, Verdict::kFailed, 1},
      {R"(<testResult test="WOLTest" currentState="failed"><error caption="Could not )"
       R"(shutdown system"/></testResult>)",
       "PowerDown", Verdict::kFailed, 1},
      {R"(<testResult test="linkTest" currentState="failed"><error caption="Missing Error )"
       R"(Description"/></testResult>)",
       "PowerDown", Verdict::kFailed, 1},
      {R"(<testResult test="WOLTest" currentState="passed"/>)", "PowerDown", Verdict::kPassed, 0},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case, so a state file written for one case cannot affect the
    // next.
    ScopedTempDir dir;
    if (c.stateWord != nullptr) dir.Write("nicstate.ini", c.stateWord);
    const TestOutcome outcome = ReadTestOutcome(c.reply, dir.File("nicstate.ini"));
    EXPECT_EQ(outcome.verdict, c.verdict) << c.reply << " / " << (c.stateWord ? c.stateWord : "-");
    // Exit statuses by verdict: 4 for a power-off, 1 for failed, 0 for passed.
    EXPECT_EQ(ExitStatus(outcome.verdict), c.status) << c.reply;
  }
}

TEST(CliOutcomesPowerCycle, ReadsAsAContinuationAndWeighsLessThanAnyTrouble) {
  ScopedTempDir dir;
  dir.Write("nicstate.ini", "PowerDown");
  const TestOutcome outcome = ReadTestOutcome(kNoErrorOfItsOwn, dir.File("nicstate.ini"));
  // The test time " 0:00:01" from the reply shows up trimmed inside the parentheses.
  EXPECT_EQ(FormatOutcome(outcome),
            "eth0 WOLTest: powering off; run the test again after wake-up (0:00:01)\n");
  // A pending power cycle outranks a pass, but incomplete, error and failed each outrank it,
  // whichever order the two statuses come in.
  EXPECT_EQ(WorseStatus(kExitPassed, kExitAfterPowerCycle), kExitAfterPowerCycle);
  for (int worse : {kExitIncomplete, kExitError, kExitFailed}) {
    EXPECT_EQ(WorseStatus(kExitAfterPowerCycle, worse), worse);
    EXPECT_EQ(WorseStatus(worse, kExitAfterPowerCycle), worse);
  }
}

// The wait is 30 seconds when no timeout is given or it cannot be read. Test and parameter names
// match regardless of case, and a trailing "s" is accepted. A huge number is capped at 86400, and
// tests other than the heartbeat test get no wait at all.
TEST(CliOutcomesHeartbeat, WaitSecondsComeFromTheTimeoutAsTheComponentReadsIt) {
  struct Case {
    std::string test;
    std::vector<std::pair<std::string, std::string>> parameters;
    std::optional<int> seconds;
  };
  const std::vector<Case> cases = {
      {"heartbeatTest", {}, 30},
      {"heartbeatTest", {{"timeout", "12"}}, 12},
      {"HeartbeatTest", {{"Timeout", "7s"}}, 7},
      {"heartbeatTest", {{"timeout", "soon"}}, 30},
      {"heartbeatTest", {{"timeout", "99999999999999999999"}}, 86400},
      {"pingTest", {{"timeout", "12"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    RunRequest request;
    request.test = c.test;
    request.parameters = c.parameters;
    EXPECT_EQ(PartnerWaitSeconds(request), c.seconds) << c.test;
  }
}

// The bar is drawn for an 80-column width with 27 seconds left: at 0%, all 20 of its cells are
// dashes. The one-line form puts the seconds after the message.
TEST(CliOutcomesHeartbeat, SecondsLeftInTheBarAndTheLine) {
  const TestStatus status{"eth0", "heartbeatTest", "running", "Waiting for heartbeat", 0};
  EXPECT_EQ(FormatProgressBar(status, 80, 27),
            "[--------------------]   0%  27 s left  running  Waiting for heartbeat");
  EXPECT_EQ(FormatProgressLine(status, 27),
            "eth0 heartbeatTest: running 0% - Waiting for heartbeat, 27 s left");
}

}  // namespace
}  // namespace lanprobe::cli
