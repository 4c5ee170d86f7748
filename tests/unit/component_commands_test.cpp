// The component's command handling as a host sees it: each command's reply, errors and events.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/clock.h"
#include "common/mda_error.h"
#include "common/run_mode.h"
#include "framework/check.h"
#include "framework/device.h"
#include "host/message_log.h"
#include "interface/component_lifecycle.h"
#include "support/scoped_temp_dir.h"
#include "support/scripted_check.h"

namespace lanprobe {
namespace {

using testing::PlainDevice;
using testing::ScriptedTest;

// Each test gets a freshly initialized component whose host callback feeds MessageLog, holding one
// device "eth0" captioned "Network Controller 1". Replies, events and updates are then checked as
// exact strings or prefixes.
class CommandDispatcherTest : public ::testing::Test {
 protected:
  // component() dereferences CurrentComponent(), so setCallback and the device insertion must come
  // after InitializeComponent. The log is cleared first so only this test's messages are counted.
  void SetUp() override {
    ResetRunModeConfiguration();
    dir_.Write("diagconfig.xml", "<diagconfig><factory/></diagconfig>");
    host::MessageLog::Instance().Clear();
    InitializeComponent("<init component='lanprobe.so'/>");
    component().setCallback(host::MessageLog::Callback);
    auto device = std::make_unique<PlainDevice>("eth0");
    device->setCaption("Network Controller 1");
    device_ = component().devices().Insert(std::move(device));
  }
  // Undoes SetClockSpeed(1000) from the polling test so later tests run at normal speed.
  void TearDown() override {
    UninitializeComponent(nullptr);
    ResetRunModeConfiguration();
    SetClockSpeed(1);
  }
  TestComponent& component() { return *CurrentComponent(); }
  void AddTest(const char* name, ScriptedTest::Procedure body) {
    device_->addTest(std::make_unique<ScriptedTest>(name, device_, std::move(body)));
  }
  std::vector<std::string> Events() const {
    return host::MessageLog::Instance().MessagesOf("diagEvent");
  }
  // The marker is looked up by a relative path, so it is found only in the working directory.
  bool MarkerWritten() const { return std::filesystem::exists("lanprobe.so.failure.version"); }

  testing::ScopedTempDir dir_{true};
  testing::ScopedEnv cd_{"QXDIAGS_CD", "1"};
  Device* device_ = nullptr;
};

// An unknown test on cancel gets an error reply starting with the "Test not found" caption and
// naming the test. It also sends one diagEvent and writes the failure marker, just as a failed run
// does.
TEST_F(CommandDispatcherTest, CancelOfAnUnknownTestIsAnErrorReply) {
  const std::string reply = component().executeXmlCommand(
      "<cancelTest device='eth0' test='missing' component='lanprobe.so'/>");
  EXPECT_EQ(reply.rfind("<error caption=\"Test not found\"", 0), 0u) << reply;
  EXPECT_NE(reply.find(">missing</error>"), std::string::npos);
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_NE(Events()[0].find("description=\"000000 - ;missing\""), std::string::npos);
  EXPECT_TRUE(MarkerWritten());
}

// The loop and recordNum attributes given to runTest come back in the cancel reply. Cancel only
// sets a request flag on the test, which is checked afterwards.
TEST_F(CommandDispatcherTest, CancelOfAKnownTestReportsItsCounters) {
  AddTest("linkTest", [](ScriptedTest&, XmlObject&) { return true; });
  component().executeXmlCommand("<runTest device='eth0' test='linkTest' loop='7' recordNum='3'/>");
  const std::string reply =
      component().executeXmlCommand("<cancelTest device='eth0' test='linkTest'/>");
  EXPECT_EQ(reply,
            "<diagOutput loop=\"7\" recordNum=\"3\" type=\"cancelTest\" status=\"Success\"/>\n");
  EXPECT_TRUE(device_->findTest("linkTest")->cancelRequested());
}

// The passed run must leave no marker, so the failed run's check proves that failure alone creates
// it.
TEST_F(CommandDispatcherTest, FailedRunsLeaveTheMarkerPassedRunsDoNot) {
  AddTest("good", [](ScriptedTest&, XmlObject&) { return true; });
  AddTest("bad", [](ScriptedTest&, XmlObject&) -> bool {
    throw MdaError("Did not detect an active link", "", "");
  });
  std::string reply =
      component().executeXmlCommand("<runTest device='eth0' test='good' component='lanprobe.so'/>");
  EXPECT_NE(reply.find("currentState=\"passed\""), std::string::npos) << reply;
  EXPECT_FALSE(MarkerWritten());
  reply = component().executeXmlCommand(
      "<runTest device='eth0' test='bad' retries='0' component='lanprobe.so'/>");
  EXPECT_NE(reply.find("currentState=\"failed\""), std::string::npos) << reply;
  EXPECT_TRUE(MarkerWritten());

  // Test Started, Test passed, Test Started, Test failed.
  const auto events = Events();
  ASSERT_EQ(events.size(), 4u);
  // The event description joins the device caption and the test name with " - ".
  EXPECT_NE(events[0].find("caption=\"Test Started\" description=\"Network Controller 1 - good\""),
            std::string::npos)
      << events[0];
  EXPECT_NE(events[3].find("caption=\"Test failed\""), std::string::npos) << events[3];
}

// Three failure paths are covered. An unknown test gives an error reply. XML with an unquoted
// attribute value gives the internal-error reply. A std::runtime_error thrown by a test body shows
// up in the reply as "device, test, message".
TEST_F(CommandDispatcherTest, InternalFailuresBecomeErrorReplies) {
  AddTest("throws", [](ScriptedTest&, XmlObject&) -> bool { throw std::runtime_error("boom"); });
  const std::string reply = component().executeXmlCommand("<runTest device='eth0' test='nope'/>");
  EXPECT_EQ(reply.rfind("<error caption=\"Test not found\"", 0), 0u) << reply;
  EXPECT_EQ(component()
                .executeXmlCommand("<a b=c/>")
                .rfind("<error caption=\"Lumora Diagnostics internal error\"", 0),
            0u);
  const std::string failed =
      component().executeXmlCommand("<runTest device='eth0' test='throws' retries='0'/>");
  EXPECT_NE(failed.find("eth0, throws, boom"), std::string::npos) << failed;
}

// A device with no diagnoses reports passed, takes its reply caption from the device caption, and
// sends nothing to the host log.
TEST_F(CommandDispatcherTest, DiagnosisOfADeviceWithoutDiagnoses) {
  const std::string reply = component().executeXmlCommand("<runDiagnosis device='eth0'/>");
  EXPECT_EQ(reply.rfind("<diagnosisResult device=\"eth0\" caption=\"Device Diagnosis for Network "
                        "Controller 1\" currentState=\"passed\" testTime=\"",
                        0),
            0u)
      << reply;
  EXPECT_TRUE(host::MessageLog::Instance().Messages().empty());
}

TEST_F(CommandDispatcherTest, WaitForResourcePollsWithinItsTimeout) {
  SetClockSpeed(1000);
  int polls = 0;
  component().waitForResource(
      device_, [&] { return ++polls > 100; }, "link", 4);
  auto updates = host::MessageLog::Instance().MessagesOf("diagUpdate");
  ASSERT_EQ(updates.size(), 3u);  // two polls, then the outcome
  EXPECT_EQ(updates[0],
            "<diagUpdate device=\"eth0\" name=\"link\" resourceState=\"Initializing\"/>\n");
  EXPECT_EQ(
      updates[2],
      "<diagUpdate device=\"eth0\" name=\"link\" resourceState=\"Initialization timeout\"/>\n");

  // A null device gives an update with no device attribute. A timeout of 0 gives only the outcome,
  // with no "Initializing" update.
  host::MessageLog::Instance().Clear();
  component().waitForResource(
      nullptr, [] { return false; }, "link", 0);
  updates = host::MessageLog::Instance().MessagesOf("diagUpdate");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0], "<diagUpdate name=\"link\" resourceState=\"Initialization timeout\"/>\n");
}

// With eth0 and eth1 present, a unique name from "eth3" drops its trailing number and takes the
// first free one, eth2. An all-digit name like "123" is kept whole and gets 0 appended. Passing
// false keeps the name as given.
TEST_F(CommandDispatcherTest, MakeUniqueNamesTakeTheFirstFreeNumber) {
  component().devices().Insert(std::make_unique<PlainDevice>("eth1"));
  EXPECT_EQ(PlainDevice("eth3", true).name(), "eth2");
  EXPECT_EQ(PlainDevice("123", true).name(), "1230");
  EXPECT_EQ(PlainDevice("eth3", false).name(), "eth3");
}

}  // namespace
}  // namespace lanprobe
