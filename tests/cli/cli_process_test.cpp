// The built lanprobe driven as a process on the fixture machine "several".
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_process.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

nlohmann::ordered_json JsonOf(const CliResult& result) {
  return nlohmann::ordered_json::parse(result.out, nullptr, false);
}

// The device name discovery gave the adapter with this kernel interface.
std::string DeviceOf(const nlohmann::ordered_json& reply, const std::string& interface) {
  for (const auto& device : reply["children"]) {
    for (const auto& property : device["children"]) {
      if (property["attributes"].value("name", "") == "interface" &&
          property["attributes"].value("value", "") == interface) {
        return device["attributes"].value("name", "");
      }
    }
  }
  return {};
}

TEST(CliIdentify, TableListsTheSixAdaptersWithTheirIdentity) {
  const CliResult result = Lanprobe({"id"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, StartsWith("NAME"));
  EXPECT_THAT(result.out, AllOf(HasSubstr("MAC ADDRESS"), HasSubstr("PCI"), HasSubstr("LINK"),
                                HasSubstr("IP ADDRESS"), HasSubstr("TESTS")));
  for (const char* name : {"eth0", "eth1", "eth2", "eth3", "eth4", "eth5"}) {
    EXPECT_THAT(result.out, HasSubstr(std::string("\n") + name + " ")) << name;
  }
  // PCI locations as bus:device.function in lspci's hexadecimal form.
  EXPECT_THAT(result.out, AllOf(HasSubstr("3C-97-0E-11-22-33"), HasSubstr("00:19.0"),
                                HasSubstr("02:00.0"), HasSubstr("03:00.1"), HasSubstr("Inactive"),
                                HasSubstr("Network Controller 4, Slot 0")));
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 7);
}

TEST(CliIdentify, ARelativeSysrootIsNamedFromWhereLanprobeStarted) {
  ScopedTempDir dir;
  const std::string relative =
      std::filesystem::relative(std::string(LANPROBE_FIXTURES_DIR) + "/several").string();
  CliRun run;
  run.args = {"-C", dir.path().string(), "id"};
  run.env = {{"LANPROBE_SYSROOT", relative}};
  const CliResult result = RunLanprobe(run);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("3C-97-0E-11-22-33"));
}

TEST(CliIdentify, XmlIsTheReplyAsReturnedAndJsonMapsIt) {
  const CliResult xml = Lanprobe({"id", "--xml"});
  const CliResult sent = Lanprobe({"send", "<id/>"});
  ASSERT_EQ(xml.status, 0) << xml.err;
  EXPECT_THAT(xml.out, StartsWith("<idResult>"));
  EXPECT_EQ(xml.out, sent.out);

  const CliResult json = Lanprobe({"id", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::ordered_json reply = JsonOf(json);
  ASSERT_FALSE(reply.is_discarded()) << json.out;
  EXPECT_EQ(reply["name"], "idResult");
  ASSERT_EQ(reply["children"].size(), 6u);
  const auto& first = reply["children"][0];
  EXPECT_EQ(first["name"], "device");
  EXPECT_EQ(first["attributes"]["name"], "eth0");
  // Attributes keep document order; entity-encoded values come out decoded.
  EXPECT_EQ(first["attributes"].begin().key(), "name");
  EXPECT_EQ(DeviceOf(reply, "enp3s0f1"), "eth5");
  EXPECT_THAT(json.out, HasSubstr(R"(PCI\\VEN_8086&DEV_1502)"));
}

TEST(CliCatalog, ShowsTheTemplateDevice) {
  const CliResult result = Lanprobe({"catalog"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("\neth "));
  EXPECT_THAT(result.out, HasSubstr("Network Controller"));
}

TEST(CliSend, PrintsTheReplyAndFlagsErrorReplies) {
  const CliResult version = Lanprobe({"send", "<getDiagVersion/>"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "<diagVersion>8.7.3.4153A (x86_64)</diagVersion>");

  const CliResult invalid = Lanprobe({"send", "<noSuchCommand/>"});
  EXPECT_EQ(invalid.status, 2);
  EXPECT_THAT(invalid.out, AllOf(StartsWith("<error"), HasSubstr("Invalid Command")));

  const CliResult json = Lanprobe({"send", "--json", "<getDiagVersion/>"});
  EXPECT_EQ(JsonOf(json)["text"], "8.7.3.4153A (x86_64)");
}

TEST(CliGlobal, VersionAndVerboseAndHelp) {
  const CliResult version = Lanprobe({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "lanprobe " LANPROBE_VERSION "\ncomponent 8.7.3.4153A (x86_64)\n");

  const CliResult verbose = Lanprobe({"-v", "id"});
  EXPECT_THAT(verbose.err, HasSubstr("<- <diagEvent"));
  EXPECT_THAT(verbose.err, HasSubstr("Device Discovery Started"));

  for (const char* command : {"id", "catalog", "run", "send", "version"}) {
    const CliResult help = Lanprobe({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_THAT(help.out, HasSubstr("Usage")) << command;
  }
  EXPECT_EQ(Lanprobe({}).status, 2);
  EXPECT_EQ(Lanprobe({"frobnicate"}).status, 2);
}

TEST(CliRun, UsageErrorsExitWithTwoBeforeAnythingRuns) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"run", "eth0"}, "DEVICE and TEST"},
      {{"run", "eth0", "linkTest", "1bad=x"}, "cannot be a parameter name"},
      {{"run", "eth0", "linkTest", "a b=x"}, "cannot be a parameter name"},
      {{"run", "eth0", "linkTest", "novalue"}, "NAME=VALUE"},
      {{"run", "eth0", "linkTest", "device=eth1"}, "set by lanprobe itself"},
      {{"run", "eth0", "linkTest", "Retries=3"}, "use --retries"},
      {{"run", "eth0", "linkTest", "x=1", "X=2"}, "given twice"},
      {{"run", "eth0", "linkTest", "--retries", "6"}, "retries"},
      {{"run", "--all", "eth0", "eth1"}, "at most one DEVICE"},
      {{"--answer", "1", "2", "run", "eth0", "linkTest"}, "not expected: 2"},
  };
  for (const Case& c : cases) {
    const CliResult result = Lanprobe(c.args);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_THAT(result.err, HasSubstr(c.message));
  }
}

TEST(CliRun, UnknownDeviceIsAComponentError) {
  const CliResult result = Lanprobe({"run", "eth9", "linkTest"});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, AllOf(HasSubstr("Device not found"), HasSubstr("eth9")));
}

TEST(CliRun, UnknownTestIsAComponentError) {
  const CliResult result = Lanprobe({"run", "eth0", "noSuchTest"});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("Test not found"));
}

TEST(CliRun, AllWithoutTestsSaysSo) {
  ScopedTempDir dir;
  const CliResult result = Lanprobe({"-C", dir.path().string(), "run", "--all"});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("--factory"));
}

// --- run mode -------------------------------------------------------------------------

TEST(CliFactory, WritesATemporaryConfigAndRemovesIt) {
  ScopedTempDir dir;
  const CliResult result = Lanprobe({"--factory", "-C", dir.path().string(), "-v", "id"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("diagconfig.xml")));
}

TEST(CliFactory, RefusesAnOperatorConfigWithoutFactory) {
  ScopedTempDir dir;
  dir.Write("diagconfig.xml", "<diagconfig><mode surveyOnly=\"0\"/></diagconfig>");
  const CliResult result = Lanprobe({"--factory", "-C", dir.path().string(), "id"});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("<factory/>"));
  EXPECT_EQ(dir.Read("diagconfig.xml"), "<diagconfig><mode surveyOnly=\"0\"/></diagconfig>");
  EXPECT_EQ(result.out, "");
}

TEST(CliFactory, KeepsAnOperatorFactoryConfig) {
  ScopedTempDir dir;
  dir.Write("diagconfig.xml", "<diagconfig><factory/></diagconfig>");
  const CliResult result = Lanprobe({"--factory", "-C", dir.path().string(), "id"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(dir.Read("diagconfig.xml"), "<diagconfig><factory/></diagconfig>");
}

TEST(CliFactory, RemovesTheConfigLeftByAKilledRun) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  ScopedTempDir dir;
  dir.Write("diagconfig.xml", "<diagconfig writtenBy=\"lanprobe --factory\" pid=\"" +
                                  std::to_string(gone) + "\"><factory/></diagconfig>\n");
  const CliResult result = Lanprobe({"-C", dir.path().string(), "id"});
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.err, HasSubstr("left behind"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("diagconfig.xml")));
}

// --- test runs: these need the test classes wired into the test assignment ---------

class CliFactoryRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const CliResult catalog =
        Lanprobe({"--factory", "-C", dir_.path().string(), "catalog", "--json"});
    if (catalog.out.find("\"linkTest\"") == std::string::npos) {
      GTEST_SKIP() << "the factory catalog offers no linkTest yet";
    }
    const nlohmann::ordered_json reply =
        JsonOf(Lanprobe({"--factory", "-C", dir_.path().string(), "id", "--json"}));
    up_ = DeviceOf(reply, "enp3s0f0");    // carrier 1
    down_ = DeviceOf(reply, "enp3s0f1");  // carrier 0
    ASSERT_FALSE(up_.empty());
    ASSERT_FALSE(down_.empty());
  }

  CliResult Run(std::vector<std::string> args, CliRun run = {}) {
    args.insert(args.begin(), {"--factory", "-C", dir_.path().string()});
    run.args = std::move(args);
    return RunLanprobe(std::move(run));
  }

  ScopedTempDir dir_;
  std::string up_;
  std::string down_;
};

TEST_F(CliFactoryRun, LinkTestPassesOnALinkAndFailsWithoutOne) {
  const CliResult passed = Run({"run", up_, "linkTest"});
  EXPECT_EQ(passed.status, 0) << passed.err;
  EXPECT_THAT(passed.out, HasSubstr(up_ + " linkTest: passed"));
  // Without a terminal, progress comes as plain lines.
  EXPECT_THAT(passed.err, HasSubstr(up_ + " linkTest: running 0%"));

  const CliResult failed = Run({"run", down_, "linkTest"});
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_THAT(failed.out, AllOf(HasSubstr(down_ + " linkTest: FAILED"),
                                HasSubstr("Error:      Did not detect an active link"),
                                HasSubstr("Ran on CPU")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("diagconfig.xml")));
}

TEST_F(CliFactoryRun, XmlAndJsonPrintTheTestResult) {
  const CliResult xml = Run({"run", up_, "linkTest", "--xml"});
  EXPECT_EQ(xml.status, 0);
  EXPECT_THAT(xml.out, AllOf(StartsWith("<testResult"), HasSubstr("currentState=\"passed\"")));
  const CliResult json = Run({"run", down_, "linkTest", "--json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(JsonOf(json)["attributes"]["currentState"], "failed");
}

TEST_F(CliFactoryRun, AllRunsEveryTestOfTheAdapterAndSumsUp) {
  const CliResult result = Run({"run", "--all", down_, "--skip", "speedTest"});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_THAT(result.out, AllOf(HasSubstr("== " + down_ + " linkTest"), HasSubstr("DEVICE"),
                                HasSubstr("RESULT"), Not(HasSubstr(" speedTest"))));
  EXPECT_THAT(result.out, HasSubstr("Did not detect an active link"));
}

TEST_F(CliFactoryRun, CtrlCCancelsTheRunningTest) {
  bool sent = false;
  CliRun run;
  run.onStderr = [&sent](pid_t pid, const std::string& err) {
    if (!sent && err.find("running") != std::string::npos) {
      ::kill(pid, SIGINT);
      sent = true;
    }
  };
  // Every try of the link test takes a second: the cancel arrives before the second.
  const CliResult result = Run({"run", down_, "linkTest", "--retries", "5"}, run);
  EXPECT_TRUE(sent);
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_THAT(result.out, HasSubstr(down_ + " linkTest: canceled"));
  EXPECT_THAT(result.err, HasSubstr("canceling linkTest"));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("diagconfig.xml")));
}

// The heartbeat test waits for its time-out; it is offered only to adapters with an IP
// address, which the fixture's adapters lack, so it runs only where one exists.
TEST_F(CliFactoryRun, CtrlCCancelsAWaitingHeartbeatTest) {
  const nlohmann::ordered_json reply = JsonOf(Run({"id", "--json"}));
  std::string device;
  for (const auto& candidate : reply["children"]) {
    for (const auto& test : candidate["children"]) {
      if (test["name"] == "test" && test["attributes"].value("name", "") == "heartbeatTest") {
        device = candidate["attributes"].value("name", "");
      }
    }
  }
  if (device.empty()) GTEST_SKIP() << "no adapter offers heartbeatTest here";
  bool sent = false;
  CliRun run;
  run.onStderr = [&sent](pid_t pid, const std::string& err) {
    if (!sent && err.find("running") != std::string::npos) {
      ::kill(pid, SIGINT);
      sent = true;
    }
  };
  const CliResult result =
      Run({"run", device, "heartbeatTest", "timeout=5", "--retries", "1"}, run);
  EXPECT_EQ(result.status, 3) << result.err;
}

}  // namespace
}  // namespace lanprobe::testing
