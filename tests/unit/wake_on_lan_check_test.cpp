// Tests of NICWolTest that need no network: MAC text, request text, catalog entry, saved
// form, the run that completes a cycle, and the run on an adapter that cannot be used.
#include "tc/network/checks/wake_on_lan_check.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/object_stream.h"
#include "common/xml_object.h"
#include "support/scoped_temp_dir.h"
#include "tc/network/network_device.h"

namespace lanprobe {
namespace {

using testing::ScopedEnv;
using testing::ScopedTempDir;

TEST(WakeOnLanCheckTest, HyphensBetweenTheDigitPairsAreRemoved) {
  // A hyphen is dropped only when it directly follows an even count of digits below 12. In
  // "00-1A4B-12-3456" the hyphens after digits 2, 6 and 8 go. In "0-01A…" the hyphen after digit 1
  // stays, while the one after digit 4 goes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"00-1A-4B-12-34-56", "001A4B123456"},
      {"001A4B123456", "001A4B123456"},
      {"00-1A4B-12-3456", "001A4B123456"},
      {"0-01A-4B-12-34-56", "0-01A4B123456"},       // a hyphen after one digit stays
      {"00--1A-4B-12-34-56", "00-1A4B123456"},      // only one hyphen per place
      {"00-1A-4B-12-34-56-78", "001A4B123456-78"},  // none after the 12th digit
      {"", ""},
  };
  for (const auto& [mac, expected] : cases) {
    EXPECT_EQ(MacWithoutHyphens(mac), expected) << mac;
  }
}

TEST(WakeOnLanCheckTest, RequestTextCarriesTheMacAndTheFixedValues) {
  // Only the MAC varies; the delay, retry and wait values are the same in every request.
  EXPECT_EQ(WakeUpRequestText("001A4B123456"),
            "OK for Wake Up??? MAC=001A4B123456 Delay=5 Retry=5 Wait=30");
}

TEST(WakeOnLanCheckTest, CatalogEntryHasNoParameterOfItsOwn) {
  NetworkDevice device("eth0");
  NICWolTest test(&device);
  const XmlObject element(test.catalogEntry());
  EXPECT_EQ(element.GetAttribute("name"), "WOLTest");
  EXPECT_EQ(element.GetAttribute("caption"), "Wake-On-LAN test");
  EXPECT_EQ(element.GetAttribute("description"),
            "This test verifies NIC's remote wake up capability");
  EXPECT_EQ(element.GetAttribute("quick"), "1");
  EXPECT_EQ(element.GetAttribute("complete"), "1");
  EXPECT_EQ(element.GetAttribute("interactive"), "0");
  // The entry holds exactly one child, the retries parameter.
  ASSERT_EQ(element.Children().size(), 1u);
  EXPECT_EQ(element.Children()[0].GetAttribute("name"), "retries");
}

class NicWolRunTest : public ::testing::Test {
 protected:
  // The device has a MAC and an IP address but no interface, so every run takes the path for an
  // adapter that cannot be used.
  NicWolRunTest() : device_("eth0"), test_(&device_) {
    device_.setMacAddress("00-1A-4B-12-34-56");
    device_.setIpAddress("192.0.2.10");
    // No interface: the adapter cannot be used, so nothing goes on any network.
  }

  std::string Run() {
    // retries='0' keeps the failing run to a single attempt.
    XmlObject request("<runTest device='eth0' test='WOLTest' retries='0'/>");
    return test_.run(request);
  }

  // Entered, so nicstate.ini in the working directory is the state file the run reads and writes.
  ScopedTempDir dir_{true};
  // Never the machine's own power-off, whatever a run does.
  ScopedEnv powerOff_{"LANPROBE_POWEROFF_COMMAND", "false"};
  // device_ is declared before test_ so that it is constructed first; test_ keeps the pointer it
  // is given.
  NetworkDevice device_;
  NICWolTest test_;
};

// "PowerDown" marks a completed cycle. The run passes and overwrites the state with a single
// space, because WriteWolState refuses an empty word, and a space reads back as no state.
TEST_F(NicWolRunTest, RunAfterThePowerCyclePassesAndClearsTheState) {
  dir_.Write("nicstate.ini", "PowerDown");
  const XmlObject result(Run());
  EXPECT_EQ(result.GetAttribute("currentState"), "passed");
  EXPECT_EQ(dir_.Read("nicstate.ini"), " ");
}

TEST_F(NicWolRunTest, UnusableAdapterFindsNoServerAndLeavesTheState) {
  // An empty state, the request state and a lower-case "powerdown", which is not taken for
  // "PowerDown", all lead to the server search. That search fails, and the state file is left
  // exactly as it was.
  for (const char* state : {"", "SendingRequest", "powerdown"}) {
    dir_.Write("nicstate.ini", state);
    const XmlObject result(Run());
    EXPECT_EQ(result.GetAttribute("currentState"), "failed") << state;
    const auto errors = result.FindChildren("error");
    ASSERT_EQ(errors.size(), 1u) << state;
    EXPECT_EQ(errors[0]->GetAttribute("caption"), "WOL server not found") << state;
    EXPECT_EQ(dir_.Read("nicstate.ini"), state);
  }
}

TEST_F(NicWolRunTest, IsSavedAndRestored) {
  device_.addTest(std::make_unique<NICWolTest>(&device_));
  std::stringstream bytes;
  {
    optstream out(bytes);
    out.WriteObject(&device_);
  }
  iptstream in(bytes);
  std::unique_ptr<Persistent> object = in.ReadObject();
  auto* restored = dynamic_cast<NetworkDevice*>(object.get());
  ASSERT_NE(restored, nullptr);
  auto* test = dynamic_cast<NICWolTest*>(restored->findTest("WOLTest"));
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->caption(), "Wake-On-LAN test");
  EXPECT_TRUE(test->flags().quick);
  // The restored test must point at the restored device, not the original. AtEnd checks that
  // reading consumed every byte that was written.
  EXPECT_EQ(test->device(), restored);
  EXPECT_TRUE(in.AtEnd());
}

}  // namespace
}  // namespace lanprobe
