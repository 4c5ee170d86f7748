// lanprobe driven as a process against a stand-in component with scripted tests: runs,
// progress, prompts, cancel and exit statuses, whatever tests the real component offers.
#include <signal.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_process.h"
#include "fake_component_install.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

class CliWithFakeComponent : public ::testing::Test {
 protected:
  // Replaces the program and arguments of run but keeps its other fields, such as onStderr.
  CliResult Run(std::vector<std::string> args, CliRun run = {}) {
    run.program = install_.Program();
    run.args = std::move(args);
    return RunLanprobe(std::move(run));
  }

  FakeComponentInstall install_;
};

// Progress lines go to stderr, while the verdict and output go to stdout.
TEST_F(CliWithFakeComponent, PassedRunShowsProgressVerdictAndOutput) {
  const CliResult result = Run({"run", "eth0", "passTest"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("eth0 passTest: passed (0:00:01)\nOutput:\n"));
  EXPECT_THAT(result.err, AllOf(HasSubstr("eth0 passTest: running 0%\n"),
                                HasSubstr("eth0 passTest: running 50% - Halfway there\n")));
}

// A value with a quote, <, > and & reaches the component and comes back unchanged; "note=x=y"
// splits at its first '=' only.
TEST_F(CliWithFakeComponent, RequestCarriesOptionsAndEscapedParameters) {
  const CliResult result = Run({"run", "eth0", "passTest", "--retries", "2", "--loop", "4",
                                "--led-identify", "remoteIP=a\"<b>&c", "note=x=y"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out,
              AllOf(HasSubstr("  device=eth0\n"), HasSubstr("  test=passTest\n"),
                    HasSubstr("  component=liblanprobe.so\n"), HasSubstr("  retries=2\n"),
                    HasSubstr("  loop=4\n"), HasSubstr("  superLedTest=1\n"),
                    HasSubstr("  remoteIP=a\"<b>&c\n"), HasSubstr("  note=x=y\n")));
}

// Plain decimals are checked against 1-10; MAX/2, hex and the K suffix pass through as written.
// Out-of-range values, including 4294967297 and -3, end with status 2 and nothing on stdout.
TEST_F(CliWithFakeComponent, NumericParametersAreRangeCheckedUnlessTheyAreExpressions) {
  EXPECT_EQ(Run({"run", "eth0", "passTest", "count=10"}).status, 0);
  for (const char* expression : {"count=MAX/2", "count=0x10", "count=1K"}) {
    const CliResult result = Run({"run", "eth0", "passTest", expression});
    EXPECT_EQ(result.status, 0) << expression << result.err;
    EXPECT_THAT(result.out, HasSubstr(std::string("  ") + expression + "\n"));
  }
  for (const char* outside : {"count=0", "count=11", "count=4294967297", "count=-3"}) {
    const CliResult result = Run({"run", "eth0", "passTest", outside});
    EXPECT_EQ(result.status, 2) << outside;
    EXPECT_THAT(result.err, HasSubstr("please enter a value between 1 and 10")) << outside;
    EXPECT_EQ(result.out, "");
  }
  // The adapter is named by its MAC address here; the misspelled parameter gets a list of the
  // test's parameters with types, ranges and defaults.
  const CliResult unknown = Run({"run", "00:11:22:33:44:55", "passTest", "cuont=3"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("passTest has no parameter cuont; it takes remoteIP (string), "
                                     "note (string), count (int 1-10, default 1), --retries"));
}

TEST_F(CliWithFakeComponent, SkipNamesMustBeTestsOfTheRun) {
  // --skip is case-sensitive: "waitTest" is accepted while "WaitTest" is refused, and the whole
  // run is refused before anything runs.
  const CliResult result = Run({"run", "--all", "--skip", "waitTest", "--skip", "WaitTest"});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("--skip WaitTest: no such test here; the tests are passTest, "
                                    "failTest, promptTest, waitTest, WOLTest"));
  EXPECT_EQ(result.out, "");
}

TEST_F(CliWithFakeComponent, RunHelpSaysWhyTheTestsAreNotListed) {
  // The stand-in has no catalog: the help prints all the same.
  const CliResult help = Run({"run", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, AllOf(HasSubstr("Tests: they could not be listed (Invalid Command"),
                              HasSubstr("Exit status")));
}

TEST_F(CliWithFakeComponent, FailedRunShowsTheError) {
  const CliResult result = Run({"run", "eth0", "failTest"});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.out,
              AllOf(HasSubstr("eth0 failTest: FAILED (0:00:01)\n"),
                    HasSubstr("  Error:      Broken part\n"),
                    HasSubstr("  Details:    eth0, Ran on CPU 0\n"),
                    HasSubstr("  Error code: 123456\n"), HasSubstr("  Repair:     Replace it\n")));
}

// blockedTest ends with status 3; an unknown adapter is refused at once with the known names
// listed.
TEST_F(CliWithFakeComponent, BlockedAndRefusedRuns) {
  EXPECT_EQ(Run({"run", "eth0", "blockedTest"}).status, 3);
  const CliResult missing = Run({"run", "eth1", "passTest"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("no adapter is named eth1 (by the component's name, the "
                                     "kernel's or its MAC address); known: eth0\n"));
  EXPECT_EQ(missing.out, "");
  // A test the adapter does not list still goes to the component, which decides.
  const CliResult unlisted = Run({"run", "eth0", "noSuchTest"});
  EXPECT_EQ(unlisted.status, 2);
  EXPECT_THAT(unlisted.err, AllOf(HasSubstr("Test not found"),
                                  HasSubstr("noSuchTest is not offered on eth0; its tests: "
                                            "passTest, failTest, promptTest, waitTest, WOLTest")));
}

TEST_F(CliWithFakeComponent, ScriptedAnswersAnswerPromptsInOrder) {
  // A numeric answer is one-based, so "1" comes back as answer=0; the second answer is given as
  // text.
  const CliResult passed = Run({"--answer", "1", "--answer", "pass", "run", "eth0", "promptTest"});
  EXPECT_EQ(passed.status, 0) << passed.err;
  EXPECT_THAT(passed.out, AllOf(HasSubstr("answer=0\n  answer=0")));
  EXPECT_THAT(passed.err, AllOf(HasSubstr("Round 1: did it work?"), HasSubstr("    2) Fail")));

  ScopedTempDir dir;
  dir.Write("answers", "1\nFail\n");
  const CliResult failed = Run({"--answers", dir.File("answers"), "run", "eth0", "promptTest"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.out, HasSubstr("answer=0\n  answer=1"));
}

TEST_F(CliWithFakeComponent, PromptsWithoutAnswersGetTheEmptyAnswerAndSaySo) {
  // One answer for two prompts: the second gets an empty answer and a note on stderr, and the run
  // fails.
  const CliResult result = Run({"--answer", "2", "run", "eth0", "promptTest"});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.out, HasSubstr("answer=1\n  answer=\n"));
  EXPECT_THAT(result.err, HasSubstr("no answer left for this prompt"));
}

TEST_F(CliWithFakeComponent, CtrlCSendsCancelAndTheRunEndsCanceled) {
  bool sent = false;
  CliRun run;
  // SIGINT goes once, at the first progress line; the run ends canceled with status 3.
  run.onStderr = [&sent](pid_t pid, const std::string& err) {
    if (!sent && err.find("running 0%") != std::string::npos) {
      ::kill(pid, SIGINT);
      sent = true;
    }
  };
  const CliResult result = Run({"run", "eth0", "waitTest"}, run);
  EXPECT_TRUE(sent);
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_THAT(result.out, HasSubstr("eth0 waitTest: canceled"));
  EXPECT_THAT(result.err, HasSubstr("canceling waitTest on eth0"));
}

TEST_F(CliWithFakeComponent, RawRunTestIsCanceledToo) {
  bool sent = false;
  CliRun run;
  run.onStderr = [&sent](pid_t pid, const std::string& err) {
    if (!sent && err.find("currentState=\"running\"") != std::string::npos) {
      ::kill(pid, SIGINT);
      sent = true;
    }
  };
  // With -v the raw reply is echoed on stderr, where the running state triggers the signal; send
  // exits 0 even though the reply says canceled.
  const CliResult result = Run({"-v", "send", "<runTest device=\"eth0\" test=\"waitTest\"/>"}, run);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("currentState=\"canceled\""));
}

TEST_F(CliWithFakeComponent, SecondCtrlCQuitsAtOnce) {
  int sent = 0;
  CliRun run;
  // The second SIGINT goes only after the cancel notice appears; the exit status 130 is 128 +
  // SIGINT.
  run.onStderr = [&sent](pid_t pid, const std::string& err) {
    if (sent == 0 && err.find("running 0%") != std::string::npos) {
      ::kill(pid, SIGINT);
      sent = 1;
    } else if (sent == 1 && err.find("canceling") != std::string::npos) {
      ::kill(pid, SIGINT);
      sent = 2;
    }
  };
  // A test that does not stop for a cancel; the temporary factory file goes all the same.
  ScopedTempDir dir;
  const CliResult result =
      Run({"--factory", "-C", dir.path().string(), "run", "eth0", "stubbornTest"}, run);
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(result.status, 130);
  EXPECT_THAT(result.err, HasSubstr("lanprobe: interrupted"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("diagconfig.xml")));
}

TEST_F(CliWithFakeComponent, AllRunsEveryTestLeavesOutPowerOffAndSumsUp) {
  // --all without --allow-power-off leaves WOLTest out; failTest's failure gives status 1, and the
  // summary table pads each column to its widest entry.
  const CliResult result =
      Run({"--answer", "1", "--answer", "1", "run", "--all", "--skip", "waitTest"});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_THAT(result.out, AllOf(HasSubstr("== eth0 passTest\n"), HasSubstr("== eth0 failTest\n"),
                                HasSubstr("== eth0 promptTest\n"), Not(HasSubstr("WOLTest"))));
  EXPECT_THAT(result.err, HasSubstr("leaving out WOLTest on eth0"));
  EXPECT_THAT(result.out,
              HasSubstr("DEVICE  TEST        RESULT  TIME     ERROR\n"
                        "eth0    passTest    passed  0:00:01  -\n"
                        "eth0    failTest    FAILED  0:00:01  Broken part: eth0, Ran on "
                        "CPU 0 [123456]\n"
                        "eth0    promptTest  passed  0:00:01  -\n"));

  // With failTest, promptTest and waitTest skipped, only passTest runs, so the status is 0.
  const CliResult skipped = Run(
      {"run", "--all", "eth0", "--skip", "failTest", "--skip", "promptTest", "--skip", "waitTest"});
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  // --json=raw prints one reply per run test as an array, here passTest then failTest.
  const CliResult json =
      Run({"run", "--all", "--skip", "promptTest", "--skip", "waitTest", "--json=raw"});
  const auto replies = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(replies.is_array()) << json.out;
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1]["attributes"]["currentState"], "failed");
  // --all with an adapter that does not exist is refused with status 2.
  EXPECT_EQ(Run({"run", "--all", "eth7"}).status, 2);
}

TEST_F(CliWithFakeComponent, CtrlCDuringAllStopsTheSequence) {
  bool sent = false;
  CliRun run;
  run.onStderr = [&sent](pid_t pid, const std::string& err) {
    if (!sent && err.find("waitTest: running 0%") != std::string::npos) {
      ::kill(pid, SIGINT);
      sent = true;
    }
  };
  // --allow-power-off brings WOLTest into the sequence; the cancel stops it before it starts, and
  // failTest's status 1 outranks the cancel's 3.
  const CliResult result = Run({"run", "--all", "--allow-power-off"}, run);
  EXPECT_TRUE(sent);
  // The running test ends canceled, the rest do not run, the earlier failure still counts.
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_THAT(result.out,
              AllOf(HasSubstr("eth0    waitTest    canceled"),
                    HasSubstr("eth0    WOLTest     not run"), Not(HasSubstr("== eth0 WOLTest"))));
}

// --version names lanprobe's version and the component's, one per line.
TEST_F(CliWithFakeComponent, VersionNamesBoth) {
  const CliResult result = Run({"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "lanprobe " LANPROBE_VERSION "\ncomponent fake\n");
}

}  // namespace
}  // namespace lanprobe::testing
