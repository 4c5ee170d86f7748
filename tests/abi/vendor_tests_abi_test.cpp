// The vendor-library tests and firmware revisions of a Broadcom adapter through the exports,
// with the scripted management library in place of the real one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "abi/component_fixture.h"
#include "support/expected_checks.h"

namespace lanprobe::testing {
namespace {

using Lines = std::vector<std::string>;

// eth3 of the fixture machine is its Broadcom adapter, interface enp2s0: handle 7 here, a
// classic-family adapter with a gigabit link.
constexpr const char* kClassicAdapter = "adapter enp2s0 7\nu32 51 8 1\nu32 77 92 4\nu32 77 84 3\n";

// Every test starts in factory mode with the classic-adapter script; the environment points the
// component at the fixture sysroot and the scripted library, which reads the script file and
// appends each call to the log file, both in scriptDir_.
class VendorTestsAbiTest : public ComponentFixture {
 protected:
  // The factory diagconfig.xml and the default script are in place before any test calls Start();
  // a test that calls Script again replaces the whole file, so it repeats kClassicAdapter itself.
  void SetUp() override {
    ComponentFixture::SetUp();
    workDir_.Write("diagconfig.xml", "<diagconfig><factory/></diagconfig>");
    Script(kClassicAdapter);
  }

  // Overwrites the script whole; called between runs it changes the replies of later calls only,
  // as the register test does before its second run.
  void Script(const std::string& text) const { scriptDir_.Write("script", text); }
  /// The library calls logged so far, one "<ordinal> <arguments>" each.
  Lines Calls() const {
    std::istringstream in(scriptDir_.Read("log"));
    Lines lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Matches by prefix, so "3" also matches any line starting with 3, such as "30 ..."; callers add
  // a trailing space, as in "62 ", to exclude longer ordinals.
  bool Called(const std::string& prefix) const {
    for (const std::string& line : Calls()) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // The attributes are pasted inside the element as given; with none the request ends in "test='X'
  // />".
  std::string Run(const std::string& test, const std::string& attributes = "") {
    return library().Execute("<runTest device='eth3' test='" + test + "' " + attributes + "/>");
  }

  ScopedTempDir scriptDir_;
  // scriptDir_ is declared before these members, and members are built in declaration order, so
  // its directory exists when script_ and log_ take their paths from it.
  ScopedEnv sysroot_{"LANPROBE_SYSROOT", LANPROBE_FIXTURES_DIR "/several"};
  ScopedEnv library_{"LANPROBE_BMAPI_LIBRARY", LANPROBE_BMAPI_STANDIN};
  ScopedEnv script_{"BMAPI_STANDIN_SCRIPT", scriptDir_.File("script").c_str()};
  ScopedEnv log_{"BMAPI_STANDIN_LOG", scriptDir_.File("log").c_str()};
  // The link waits after a resumed driver run on a fast clock.
  ScopedEnv clock_{"LANPROBE_TIME_SCALE", "10000"};
};

bool Passed(const std::string& reply) {
  return reply.find("currentState=\"passed\"") != std::string::npos;
}
// Takes the first caption attribute only: start + 9 skips the nine characters of caption=" and the
// substring runs to the next quote; "" when there is none.
std::string Caption(const std::string& reply) {
  const size_t start = reply.find("caption=\"");
  if (start == std::string::npos) return "";
  return reply.substr(start + 9, reply.find('"', start + 9) - start - 9);
}

TEST_F(VendorTestsAbiTest, TheBroadcomAdapterCarriesTheVendorTestsAfterTheGenericOnes) {
  Start();
  const std::string reply = library().Execute("<id/>");
  const size_t start = reply.find("<device name=\"eth3\"");
  ASSERT_NE(start, std::string::npos);
  // The slice ends at the first </device> after eth3's opening tag, so tests of other adapters
  // stay out.
  const std::string device = reply.substr(start, reply.find("</device>", start) - start);
  std::vector<std::string> names;
  for (size_t at = device.find("<test name=\""); at != std::string::npos;
       at = device.find("<test name=\"", at + 1)) {
    // at + 12 skips the twelve characters of <test name=" and the name runs to the next quote; the
    // search resumes at at + 1.
    names.push_back(device.substr(at + 12, device.find('"', at + 12) - at - 12));
  }
  // No address on the fixture machine, so no ping, wake-up, heartbeat or transfer test.
  EXPECT_EQ(names, expected::Join({expected::kGroupB, expected::kBroadcom}));
  const size_t led = device.find("<test name=\"LEDTest\"");
  const std::string ledEntry = device.substr(led, device.find("</test>", led) - led);
  EXPECT_NE(ledEntry.find("interactive=\"1\""), std::string::npos);
  EXPECT_NE(ledEntry.find("<parameter name=\"delay\" caption=\"minimum delay\""),
            std::string::npos);
  EXPECT_NE(ledEntry.find("min=\"0\" max=\"60\""), std::string::npos);
}

// The added str lines supply the revisions that the id reply must show as values.
TEST_F(VendorTestsAbiTest, FactoryIdReportsTheLibrarysRevisions) {
  Script(std::string(kClassicAdapter) +
         "str 65 516 5721-v3.61\nstr 65 532 PXE 8.3.8\nstr 52 1576 ASF 2.2\n");
  Start();
  const std::string reply = library().Execute("<id/>");
  EXPECT_NE(reply.find("value=\"5721-v3.61\""), std::string::npos) << reply;
  EXPECT_NE(reply.find("value=\"PXE 8.3.8\""), std::string::npos);
  EXPECT_NE(reply.find("value=\"ASF 2.2\""), std::string::npos);
}

// A library path that cannot load still lets discovery list eth3, without FWRev, and only the test
// run fails, naming the missing path.
TEST_F(VendorTestsAbiTest, AMissingLibraryLeavesDiscoveryWholeAndFailsTheRunClearly) {
  ScopedEnv missing{"LANPROBE_BMAPI_LIBRARY", "/nonexistent/libbmapi.so"};
  Start();
  const std::string id = library().Execute("<id/>");
  EXPECT_NE(id.find("<device name=\"eth3\""), std::string::npos);
  EXPECT_EQ(id.find("FWRev"), std::string::npos);
  const std::string reply = Run("MACRegTest");
  EXPECT_EQ(Caption(reply), "Could not initialize BMAPI") << reply;
  EXPECT_NE(reply.find("dependent file is not found: "), std::string::npos) << reply;
  EXPECT_NE(reply.find("/nonexistent/libbmapi.so"), std::string::npos);
}

TEST_F(VendorTestsAbiTest, ARegisterTestSuspendsTheDriverAndEveryFailureReadsTheSame) {
  Start();
  library().Execute("<id/>");
  EXPECT_TRUE(Passed(Run("MACRegTest"))) << Calls().size();
  // 7 is the adapter handle from the script, so each prefix checks one call made for that adapter;
  // "3" carries no handle.
  for (const char* expected : {"47 7", "63 7", "55 7", "64 7", "48 7", "3"}) {
    EXPECT_TRUE(Called(expected)) << expected;
  }

  // The extra script line makes the run fail, and the reply keeps the library's own reason beside
  // the generic caption.
  Script(std::string(kClassicAdapter) + "result 55 65\n");
  const std::string failed = Run("MACRegTest");
  EXPECT_EQ(Caption(failed), "Loopback test failed");
  // The library's own reason stays in the output.
  EXPECT_NE(failed.find("Register test failed"), std::string::npos) << failed;
}

TEST_F(VendorTestsAbiTest, TheLedTestPassesOnlyWhenTheOperatorCountsTheBlinks) {
  Start();
  library().Execute("<id/>");
  // Cancel at the first prompt: no blink, and the library is closed again.
  log().QueueAnswers({"1"});
  const std::string canceled = Run("LEDTest", "delay='0' retries='0'");
  EXPECT_EQ(Caption(canceled), "Loopback test failed");
  EXPECT_FALSE(Called("62 "));
  EXPECT_TRUE(Called("3"));

  // The count the library was asked to blink, read back from its log.
  auto blinkCount = [this]() -> int {
    for (const std::string& line : Calls()) {
      if (line.rfind("62 7 ", 0) == 0) return std::stoi(line.substr(5));
    }
    return -1;
  };
  for (const int offset : {0, 1, 2, -9}) {
    // The log is removed before each round, so blinkCount sees only that round's calls.
    std::remove(scriptDir_.File("log").c_str());
    log().SetPromptHandler([&](const std::string& prompt) -> std::optional<std::string> {
      if (prompt.find("How many time did you see the LED blink?") == std::string::npos) {
        return "0";  // START
      }
      const int count = blinkCount();
      EXPECT_GE(count, 1);
      EXPECT_LE(count, 3);
      // -9 answers "Do not know"; other offsets pick a count that is right only for 0.
      return std::to_string(offset == -9 ? 4 : (count - 1 + offset) % 3 + 1);
    });
    const std::string reply = Run("LEDTest", "delay='0' retries='0'");
    EXPECT_EQ(Passed(reply), offset == 0) << offset << reply;
    if (offset != 0) {
      EXPECT_EQ(Caption(reply), "Loopback test failed");
    }
  }
}

TEST_F(VendorTestsAbiTest, TheSpeedTestComparesTheDetectedSpeedWithTheExpectedOne) {
  // This script differs from kClassicAdapter only in its last value, and with it the run reports
  // 100 as the actual speed, matching Speed='100' and not Speed='1000'.
  Script("adapter enp2s0 7\nu32 51 8 1\nu32 77 92 4\nu32 77 84 2\n");
  Start();
  library().Execute("<id/>");
  EXPECT_TRUE(Passed(Run("NicSpeedTest", "Speed='100'")));
  const std::string mismatch = Run("NicSpeedTest", "Speed='1000' retries='0'");
  EXPECT_EQ(Caption(mismatch), "Loopback test failed");
  EXPECT_NE(mismatch.find("Expected=1000 , Actual=100"), std::string::npos) << mismatch;
}

TEST_F(VendorTestsAbiTest, TheLoopbackPlugPromptComesOnTheSecondTryOnly) {
  // With retries='1' the test runs twice; the extra script line makes both tries fail, and only
  // the second try asks about the plug.
  Script(std::string(kClassicAdapter) + "result 60 78\n");
  Start();
  library().Execute("<id/>");
  const std::string reply = Run("ExtLoopbackTest", "retries='1'");
  EXPECT_EQ(Caption(reply), "Loopback test failed");
  const Lines prompts = log().MessagesOf("diagPrompt");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_NE(prompts[0].find("Is a RJ-45 LOOPBACK PLUG attached to the Network Controller?"),
            std::string::npos);
  // Both tries ran the external loopback (type 3).
  int loopbacks = 0;
  // Counts exact log lines only, so a call with other arguments does not count.
  for (const std::string& line : Calls()) loopbacks += line == "60 7 3" ? 1 : 0;
  EXPECT_EQ(loopbacks, 2);
}

// Two threads repeat <id/> up to 200 times each while twelve runs go on; an id reply missing the
// scripted revision counts as odd.
TEST_F(VendorTestsAbiTest, DiscoveryRefreshedFromOtherThreadsLeavesRunningVendorTestsWhole) {
  Script(std::string(kClassicAdapter) + "str 65 516 5721-v3.61\n");
  Start();
  library().Execute("<id/>");
  std::atomic<bool> running{true};
  std::atomic<int> oddReplies{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      // running is checked on each pass, so the threads stop soon after the runs end; they are
      // joined before oddReplies is read.
      for (int i = 0; i < 200 && running.load(); ++i) {
        const std::string reply = library().Execute("<id/>");
        if (reply.find("value=\"5721-v3.61\"") == std::string::npos) ++oddReplies;
      }
    });
  }
  const char* tests[] = {"MACRegTest", "EEPROMTest", "NicLinkTest", "NicSpeedTest"};
  for (int i = 0; i < 12; ++i) {
    // tests[i % 4] cycles, so each test runs three times; Speed='1000' matches the gigabit link of
    // kClassicAdapter.
    const std::string reply = Run(tests[i % 4], "Speed='1000' retries='0'");
    EXPECT_TRUE(Passed(reply)) << tests[i % 4] << "\n" << reply;
  }
  running.store(false);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(oddReplies.load(), 0);
}

}  // namespace
}  // namespace lanprobe::testing
