// Many runs on several devices at once, with cancels and new descriptions from other
// threads: every run ends in one of the states, a running test is never replaced under
// its run, and nothing races (the CI runs this under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/mda_error.h"
#include "framework/device.h"
#include "host/message_log.h"
#include "interface/component_lifecycle.h"
#include "support/scoped_temp_dir.h"
#include "support/scripted_check.h"
#include "tc/network/checks/check_assignment.h"
#include "tc/network/network_device.h"

namespace lanprobe {
namespace {

using testing::PlainDevice;
using testing::ScriptedTest;

// Three devices each get one scripted "flaky" test. Six threads each request forty runs with two
// retries while a seventh thread keeps cancelling, and every reply must be a testResult whose
// currentState is one of the four states.
TEST(ConcurrentRunsStressTest, EveryRunEndsInOneOfTheStates) {
  testing::ScopedTempDir dir(true);
  host::MessageLog::Instance().Clear();
  InitializeComponent("<init component='stress'/>");
  TestComponent& component = *CurrentComponent();
  component.setCallback(host::MessageLog::Callback);

  constexpr int kDevices = 3;
  constexpr int kRunners = 6;
  constexpr int kRunsEach = 40;
  // All three scripted tests share tries, so the every-third failure counts across devices and
  // threads rather than per test.
  std::atomic<int> tries{0};
  for (int d = 0; d < kDevices; ++d) {
    auto device = std::make_unique<PlainDevice>("eth" + std::to_string(d));
    // Insert returns the device the set holds, and addTest is called on that device because the
    // unique_ptr has already been moved.
    Device* added = component.devices().Insert(std::move(device));
    added->addTest(
        std::make_unique<ScriptedTest>("flaky", added, [&tries](ScriptedTest&, XmlObject&) {
          // Fails every third try, so retries and failures mix with passes.
          if (tries.fetch_add(1) % 3 == 0) throw MdaError("Flaky", "", "");
          return true;
        }));
  }

  const std::set<std::string> states = {"passed", "failed", "canceled", "blocked"};
  std::atomic<bool> running{true};
  std::vector<std::thread> threads;
  std::atomic<int> unexpected{0};
  for (int r = 0; r < kRunners; ++r) {
    threads.emplace_back([&, r] {
      for (int i = 0; i < kRunsEach; ++i) {
        // (r + i) % kDevices makes runners overlap on devices; for example, runner 1 at i = 4 asks
        // for eth2, the same device runner 2 asks for at i = 3.
        const std::string device = "eth" + std::to_string((r + i) % kDevices);
        const std::string reply = component.executeXmlCommand("<runTest device='" + device +
                                                              "' test='flaky' retries='2' loop='" +
                                                              std::to_string(i) + "'/>");
        const XmlObject result(reply);
        if (result.name != "testResult" || !states.contains(result.GetAttribute("currentState"))) {
          ++unexpected;
        }
      }
    });
  }
  // The canceller runs until running turns false, which happens after every runner has joined, or
  // until 100000 cancels have been sent. yield lets the runners progress between cancels.
  std::thread canceller([&] {
    for (int i = 0; running.load() && i < 100000; ++i) {
      component.executeXmlCommand("<cancelTest device='eth" + std::to_string(i % kDevices) +
                                  "' test='flaky'/>");
      std::this_thread::yield();
    }
  });
  for (auto& thread : threads) thread.join();
  running.store(false);
  canceller.join();

  EXPECT_EQ(unexpected.load(), 0);
  // Once all runs are over, no device may still be in use, whatever state each run ended in.
  for (const auto& [name, device] : component.devices()) EXPECT_FALSE(device->inUse()) << name;
  UninitializeComponent(nullptr);
}

// Describing the device again while linkTest runs must produce the same text. It builds a second
// test through the factory (built becomes 2) but leaves the running object in place, so the cancel
// reaches that object and the run ends canceled.
TEST(ConcurrentRunsStressTest, DescribingTheDeviceAgainLeavesARunningTestToItsRun) {
  testing::ScopedTempDir dir(true);
  host::MessageLog::Instance().Clear();
  InitializeComponent("<init component='stress'/>");
  CurrentComponent()->setCallback(host::MessageLog::Callback);

  constexpr auto kWaitLimit = std::chrono::seconds(20);
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> built{0};
  // The link test's first try waits for the main thread, then fails: only a cancel that
  // reaches the running object turns the run into "canceled" before its second try.
  SetNetworkTestFactory(
      [&](const std::string& className, NetworkDevice& owner) -> std::unique_ptr<lanprobe::Test> {
        // The factory builds a scripted test only for NetLinkTest and answers null for every other
        // class name.
        if (className != "NetLinkTest") return nullptr;
        ++built;
        return std::make_unique<ScriptedTest>(
            "linkTest", &owner, [&](ScriptedTest& self, XmlObject&) -> bool {
              // Only the first try blocks. It signals entered and then waits up to kWaitLimit for
              // release, giving the main thread time to describe and cancel. Every try throws.
              if (self.tries.load() == 1) {
                entered.set_value();
                released.wait_for(kWaitLimit);
              }
              throw MdaError("Did not detect an active link", "", "");
            });
      });
  // The destructor clears the factory even when an ASSERT returns early, because the scripted
  // factory holds references to this test's locals.
  struct FactoryReset {
    ~FactoryReset() { SetNetworkTestFactory({}); }
  } factoryReset;

  NetworkDevice device("eth0");
  const std::string first = device.describe(true);
  lanprobe::Test* running = device.findTest("linkTest");
  ASSERT_NE(running, nullptr);
  auto run = std::async(std::launch::async, [&] {
    XmlObject request("<runTest device='eth0' test='linkTest' retries='1'/>");
    return XmlObject(device.runTest(request));
  });
  // A timeout here fails the test instead of hanging it.
  ASSERT_EQ(entered.get_future().wait_for(kWaitLimit), std::future_status::ready);

  EXPECT_EQ(device.describe(true), first);
  EXPECT_EQ(built.load(), 2);
  EXPECT_EQ(device.findTest("linkTest"), running);
  device.cancelTest(XmlObject("<cancelTest device='eth0' test='linkTest'/>"));
  release.set_value();

  ASSERT_EQ(run.wait_for(kWaitLimit), std::future_status::ready);
  const XmlObject result = run.get();
  EXPECT_EQ(result.GetAttribute("currentState"), "canceled");
  // Describing again must not add a second test; the device still holds one.
  EXPECT_EQ(device.tests().size(), 1u);
  UninitializeComponent(nullptr);
}

}  // namespace
}  // namespace lanprobe
