// The temporary diagconfig.xml of --factory goes however lanprobe ends: a closed output
// pipe, any signal it can catch, a crash, an error; one left by a lanprobe killed outright
// goes at the next start; lanprobe processes sharing a directory leave each other's alone.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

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

class CliFactoryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Crashes are part of the cases; their core files are not wanted.
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = 0;
    ::setrlimit(RLIMIT_CORE, &core);
  }

  // The stand-in's waitTest in factory mode, sent `signal` once it runs.
  CliResult RunSignaled(int signal) {
    CliRun run;
    run.program = install_.Program();
    run.args = {"--factory", "-C", dir_.path().string(), "run", "eth0", "waitTest"};
    run.onStderr = [this, signal](pid_t pid, const std::string& err) {
      if (sent_ || err.find("running 0%") == std::string::npos) return;
      sawFile_ = std::filesystem::exists(Config());
      ::kill(pid, signal);
      sent_ = true;
    };
    sent_ = false;
    sawFile_ = false;
    return RunLanprobe(run);
  }

  std::string Config() const { return dir_.File("diagconfig.xml"); }

  ScopedTempDir dir_;
  FakeComponentInstall install_;
  bool sent_ = false;
  bool sawFile_ = false;
};

TEST_F(CliFactoryFile, AClosedOutputPipeEndsTheRunAndRemovesIt) {
  CliRun run;
  run.args = {"--factory", "-C", dir_.path().string(), "run", "--all", "eth0", "--retries", "0"};
  run.closeOutputAt = "\n";  // as `| head -1`
  const CliResult result = RunLanprobe(run);
  EXPECT_EQ(result.status, 128 + SIGPIPE) << result.err;
  EXPECT_THAT(result.out, ::testing::StartsWith("== eth0 MACaddrVerifyTest\n"));
  EXPECT_FALSE(std::filesystem::exists(Config()));
  // The reader that quit is no news to whoever started the pipeline.
  EXPECT_THAT(result.err, Not(HasSubstr("lanprobe: ")));
}

TEST_F(CliFactoryFile, EverySignalThatEndsLanprobeRemovesIt) {
  const int signals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,      SIGALRM,
                         SIGPWR,  SIGPROF, SIGIO,   SIGXCPU, SIGRTMIN + 2, SIGRTMAX};
  // Taken in the crashing thread; a sanitizer's report may end the process its own way.
  const int crashes[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
  for (int signal : signals) {
    const CliResult result = RunSignaled(signal);
    ASSERT_TRUE(sent_) << signal << result.err;
    EXPECT_TRUE(sawFile_) << signal;
    EXPECT_EQ(result.status, 128 + signal) << signal << result.err;
    EXPECT_FALSE(std::filesystem::exists(Config())) << "left after signal " << signal;
    std::filesystem::remove(Config());
  }
  for (int signal : crashes) {
    const CliResult result = RunSignaled(signal);
    ASSERT_TRUE(sent_) << signal << result.err;
    EXPECT_NE(result.status, 0) << signal;
    EXPECT_FALSE(std::filesystem::exists(Config())) << "left after signal " << signal;
    std::filesystem::remove(Config());
  }
  const CliResult usr1 = RunSignaled(SIGUSR1);
  EXPECT_THAT(usr1.err, HasSubstr("lanprobe: ended by SIGUSR1"));
}

TEST_F(CliFactoryFile, AnErrorRemovesIt) {
  // lanprobe without a component beside it, nor installed: the run cannot start.
  ScopedTempDir alone;
  std::filesystem::copy_file(LANPROBE_CLI, alone.File("lanprobe"));
  CliRun run;
  run.program = alone.File("lanprobe");
  run.args = {"--factory", "-C", dir_.path().string(), "id"};
  const CliResult result = RunLanprobe(run);
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("cannot load the component"));
  EXPECT_FALSE(std::filesystem::exists(Config()));
}

TEST_F(CliFactoryFile, OneLeftByAKilledLanprobeGoesAtTheNextStartWithAWarning) {
  const CliResult killed = RunSignaled(SIGKILL);
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  ASSERT_TRUE(std::filesystem::exists(Config()));
  const std::string left = dir_.Read("diagconfig.xml");
  EXPECT_THAT(left, AllOf(HasSubstr("writtenBy=\"lanprobe --factory\""), HasSubstr(" started=\""),
                          HasSubstr(" boot=\""), HasSubstr("<factory/>")));

  const CliResult next = Lanprobe({"-C", dir_.path().string(), "id"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_THAT(next.err, AllOf(HasSubstr("warning: removed " + Config()),
                              HasSubstr("left behind by an ended lanprobe --factory run")));
  EXPECT_FALSE(std::filesystem::exists(Config()));
  // Outside factory mode again: the adapters offer no tests.
  EXPECT_THAT(next.out, Not(HasSubstr("linkTest")));
}

TEST_F(CliFactoryFile, AnotherLanprobeInTheDirectoryLeavesARunningOnesFileAlone) {
  std::string second;
  std::string third;
  CliRun run;
  run.program = install_.Program();
  run.args = {"--factory", "-C", dir_.path().string(), "run", "eth0", "waitTest"};
  run.onStderr = [&](pid_t pid, const std::string& err) {
    if (!second.empty() || err.find("running 0%") == std::string::npos) return;
    const CliResult refused = Lanprobe({"--factory", "-C", dir_.path().string(), "id"});
    second = std::to_string(refused.status) + " " + refused.err;
    const CliResult plain = Lanprobe({"-C", dir_.path().string(), "id"});
    third = std::to_string(plain.status) + " " + plain.err + plain.out;
    if (std::filesystem::exists(Config())) ::kill(pid, SIGINT);
  };
  const CliResult first = RunLanprobe(run);
  EXPECT_EQ(first.status, 3) << first.err;
  EXPECT_THAT(second, AllOf(::testing::StartsWith("2 "),
                            HasSubstr("belongs to the lanprobe --factory run of process")));
  // A run without --factory meanwhile is told that it is in factory mode too.
  EXPECT_THAT(third, AllOf(::testing::StartsWith("0 "),
                           HasSubstr("so this run is in factory "
                                     "mode too"),
                           HasSubstr("linkTest")));
  EXPECT_FALSE(std::filesystem::exists(Config()));
}

// Several starting at once beside a stale file: it goes once, one of them writes its own,
// the others see that one running, and nothing is left at the end.
TEST_F(CliFactoryFile, LanprobesStartingTogetherTakeTurns) {
  constexpr int kStarts = 6;
  for (int round = 0; round < 3; ++round) {
    dir_.Write("diagconfig.xml",
               "<diagconfig writtenBy=\"lanprobe --factory\" pid=\"1\" started=\"1\">"
               "<factory/></diagconfig>\n");
    std::vector<std::future<CliResult>> starts;
    for (int i = 0; i < kStarts; ++i) {
      starts.push_back(std::async(std::launch::async, [this] {
        return Lanprobe({"--factory", "-C", dir_.path().string(), "id", "--json=raw"});
      }));
    }
    int ran = 0;
    int removed = 0;
    for (auto& start : starts) {
      const CliResult result = start.get();
      removed += result.err.find("warning: removed") != std::string::npos;
      if (result.status == 0) {
        ++ran;
        // It ran in factory mode all through: its adapters carry their tests.
        EXPECT_THAT(result.out, HasSubstr("\"linkTest\"")) << result.err;
      } else {
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, HasSubstr("belongs to the lanprobe --factory run of process"));
      }
    }
    EXPECT_GE(ran, 1);
    EXPECT_EQ(removed, 1);
    EXPECT_FALSE(std::filesystem::exists(Config()));
  }
}

}  // namespace
}  // namespace lanprobe::testing
