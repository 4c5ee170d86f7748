// A host that keeps its diagnostics thread on chosen processors: every command, however its
// test ends, gives the thread back on the processors it came with.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "abi/component_fixture.h"

namespace lanprobe::testing {
namespace {

cpu_set_t ThreadMask() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  sched_getaffinity(0, sizeof(mask), &mask);
  return mask;
}

std::string StateOf(const std::string& reply) {
  const size_t at = reply.find("currentState=\"");
  if (at == std::string::npos) return "";
  return reply.substr(at + 14, reply.find('"', at + 14) - at - 14);
}

int HighestCpu(const cpu_set_t& mask) {
  int highest = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) highest = cpu;
  }
  return highest;
}

class HostThreadAffinityAbiTest : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    workDir_.Write("diagconfig.xml", "<diagconfig><factory/></diagconfig>");
    Reload();
    Start();
  }

  ScopedEnv sysroot_{"LANPROBE_SYSROOT", LANPROBE_FIXTURES_DIR "/several"};
  ScopedEnv clock_{"LANPROBE_TIME_SCALE", "20"};
};

TEST_F(HostThreadAffinityAbiTest, PinnedHostThreadStaysOnItsProcessorAfterEveryCommand) {
  const cpu_set_t allowed = ThreadMask();
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "needs two processors";
  const int pinned = HighestCpu(allowed);

  struct Step {
    const char* what;
    std::string command;
    std::string state;  // the run's end state; empty for a command that is not a run
    bool cancel;
  };
  const std::vector<Step> steps{
      {"id", "<id/>", "", false},
      {"a run that passes", "<runTest device='eth0' test='linkTest' retries='0'/>", "passed",
       false},
      {"a run that fails", "<runTest device='eth5' test='linkTest' retries='0'/>", "failed", false},
      {"a run refused for its parameters", "<runTest device='eth0' test='linkTest' retries='9'/>",
       "", false},
      {"a run that is canceled", "<runTest device='eth1' test='linkTest' retries='0'/>", "canceled",
       true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    std::atomic<bool> ended{false};
    std::string reply;
    cpu_set_t after;
    CPU_ZERO(&after);
    std::thread host([&] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(pinned, &one);
      sched_setaffinity(0, sizeof(one), &one);
      reply = library().Execute(step.command);
      after = ThreadMask();
      ended = true;
    });
    for (int i = 0; step.cancel && !ended && i < 2000; ++i) {
      library().Execute("<cancelTest device='eth1' test='linkTest'/>");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    host.join();
    if (!step.state.empty()) {
      EXPECT_EQ(StateOf(reply), step.state) << reply;
    }
    EXPECT_EQ(CPU_COUNT(&after), 1);
    EXPECT_TRUE(CPU_ISSET(pinned, &after));
  }
}

// A process given fewer processors than are online (a container, taskset): between tries a
// test is freed onto those, never onto the others.
TEST_F(HostThreadAffinityAbiTest, TriesAreFreedOntoTheProcessorsTheProcessWasGiven) {
  const cpu_set_t allowed = ThreadMask();
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "needs two processors";
  const int given = HighestCpu(allowed);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(given, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  Reload();
  Start();
  ASSERT_EQ(sched_setaffinity(0, sizeof(allowed), &allowed), 0);
  library().Execute("<id/>");

  // The first try runs on every processor this thread has; the second one on what the first
  // was freed onto.
  const std::string reply =
      library().Execute("<runTest device='eth5' test='linkTest' retries='1'/>");
  EXPECT_EQ(StateOf(reply), "failed") << reply;
  EXPECT_NE(reply.find("Ran on CPU " + std::to_string(given)), std::string::npos) << reply;
}

}  // namespace
}  // namespace lanprobe::testing
