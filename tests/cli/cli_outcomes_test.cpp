// lanprobe driven as a process for outcomes that must read right: the wake-on-LAN power
// cycle, the heartbeat countdown, and `send` with its identification, inputs and status.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_process.h"
#include "fake_component_install.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The stand-in component scripts what the real one cannot do here: a power-off, a partner
// that keeps the heartbeat test waiting.
class CliOutcomesWithFakeComponent : public ::testing::Test {
 protected:
  CliResult Run(std::vector<std::string> args) {
    CliRun run;
    run.program = install_.Program();
    run.args = {"-C", work_.path().string()};
    run.args.insert(run.args.end(), args.begin(), args.end());
    return RunLanprobe(std::move(run));
  }

  FakeComponentInstall install_;
  ScopedTempDir work_;
};

TEST_F(CliOutcomesWithFakeComponent, WakeOnLanFirstRunSaysPowerOffAndExitsFour) {
  const CliResult result = Run({"run", "eth0", "WOLTest"});
  EXPECT_EQ(result.status, 4) << result.err;
  EXPECT_THAT(result.out, HasSubstr("eth0 WOLTest: powering off; run the test again after "
                                    "wake-up (0:00:01)\n"));
  EXPECT_THAT(result.out + result.err,
              AllOf(Not(HasSubstr("FAILED")), Not(HasSubstr("Missing Error Description"))));
  EXPECT_EQ(work_.Read("nicstate.ini"), "PowerDown");

  // In a sequence it is its own kind of result, and a failure elsewhere still weighs more.
  const CliResult all = Run({"--answer", "1", "--answer", "1", "run", "--all", "--skip", "waitTest",
                             "--allow-power-off"});
  EXPECT_EQ(all.status, 1) << all.err;
  EXPECT_THAT(all.out, HasSubstr("eth0    WOLTest     powering off  0:00:01  -\n"));
}

TEST_F(CliOutcomesWithFakeComponent, HeartbeatWaitCountsDownItsTimeout) {
  // Without a terminal: a line at the start and one every five seconds of the countdown.
  const CliResult result = Run({"run", "eth0", "heartbeatTest", "timeout=6"});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_THAT(
      result.err,
      AllOf(HasSubstr("eth0 heartbeatTest: running 0% - Waiting for heartbeat, 6 s left\n"),
            HasSubstr("eth0 heartbeatTest: running 0% - Waiting for heartbeat, 5 s left\n")));
  EXPECT_THAT(result.out, HasSubstr("Did not receive heartbeat"));

  // Other tests keep their percent only.
  const CliResult other = Run({"run", "eth0", "passTest"});
  EXPECT_THAT(other.err, AllOf(HasSubstr("eth0 passTest: running 0%\n"), Not(HasSubstr("left"))));
}

TEST_F(CliOutcomesWithFakeComponent, SendIdentifiesFirstUnlessToldNot) {
  // -v shows the callback messages: the identification's discovery event is the trace.
  const CliResult identified = Run({"-v", "send", "<getDiagVersion/>"});
  EXPECT_EQ(identified.status, 0) << identified.err;
  EXPECT_EQ(identified.out, "<diagVersion>fake</diagVersion>");
  EXPECT_THAT(identified.err, HasSubstr("Device Discovery Started"));

  const CliResult bare = Run({"-v", "send", "--no-id", "<getDiagVersion/>"});
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_THAT(bare.err, Not(HasSubstr("Device Discovery Started")));
}

// The real component on the fixture machine, in factory mode so that adapters carry tests.
class CliOutcomesSend : public ::testing::Test {
 protected:
  CliResult Send(std::vector<std::string> args, std::string input = {}) {
    CliRun run;
    run.args = {"--factory", "-C", work_.path().string(), "send"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.input = std::move(input);
    return RunLanprobe(std::move(run));
  }

  ScopedTempDir work_;
};

TEST_F(CliOutcomesSend, RunsTestsOnIdentifiedAdaptersFromEverySource) {
  const std::string passing = R"(<runTest device="eth0" test="linkTest"/>)";
  work_.Write("request.xml", passing);
  for (const auto& [args, input] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{passing}, ""}, {{"-"}, passing}, {{"--file", work_.File("request.xml")}, ""}}) {
    const CliResult result = Send(args, input);
    EXPECT_EQ(result.status, 0) << args.front() << "\n" << result.out << result.err;
    EXPECT_THAT(result.out, AllOf(HasSubstr("<testResult"), HasSubstr("currentState=\"passed\"")))
        << args.front();
  }
}

TEST_F(CliOutcomesSend, AnErrorAnywhereInTheReplyExitsTwo) {
  const CliResult failed = Send({R"(<runTest device="eth3" test="linkTest"/>)"});
  EXPECT_EQ(failed.status, 2) << failed.err;
  EXPECT_THAT(failed.out, AllOf(HasSubstr("currentState=\"failed\""), HasSubstr("<error")));

  const CliResult unknown = Send({"--no-id", R"(<runTest device="eth0" test="linkTest"/>)"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.out, HasSubstr("Device not found"));
}

TEST_F(CliOutcomesSend, WithoutADocumentOrAReadableFileItSaysSo) {
  const CliResult none = Send({});
  EXPECT_EQ(none.status, 2);
  EXPECT_THAT(none.err, HasSubstr("send needs a command document"));
  const CliResult missing = Send({"--file", work_.File("absent.xml")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("cannot read"));
  EXPECT_NE(Send({"<id/>", "--file", work_.File("absent.xml")}).status, 0);
}

}  // namespace
}  // namespace lanprobe::testing
