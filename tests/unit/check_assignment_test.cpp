// Tests of the test-assignment rule: the groups by run mode, address and identity,
// the vendor lists, the skip file, and building the chosen tests through factories.
#include "tc/network/checks/check_assignment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/debug_log.h"
#include "common/run_mode.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "support/expected_checks.h"
#include "support/scoped_temp_dir.h"
#include "tc/network/checks/check_table.h"
#include "tc/network/network_device.h"

namespace lanprobe {
namespace {

namespace fs = std::filesystem;

using expected::Join;
using expected::kBroadcom;
using expected::kGroupA;
using expected::kGroupB;
using Names = expected::Names;

// NetXen vendor tests, expected after groups A and B for adapters whose manufacturer is NetXen.
const Names kNetXen = {"MACRegTest", "InterruptTest", "EEPROMTest", "ExtLoopbackTest", "LEDTest"};

// Removes every copy of the name. The list is taken by value, so shared constants stay unchanged.
Names Without(Names names, const std::string& name) {
  std::erase(names, name);
  return names;
}

// A test that exists only here: the factories below build it for a few names.
class FakeNetworkTest : public Test {
 public:
  FakeNetworkTest(std::string name, Device* device) : Test(std::move(name), device) {}
  // Always passes.
  bool DoRun(XmlObject&) override { return true; }
  const char* ClassName() const override { return "FakeNetworkTest"; }
  // Copies this object, name and device pointer included.
  std::unique_ptr<Persistent> Clone() const override {
    return std::make_unique<FakeNetworkTest>(*this);
  }
  Persistent* Assign(const Persistent&) override { return nullptr; }
};

// Each test starts outside factory mode, with debug logging off, the translator reset and the
// default factories.
class TestAssignmentTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    SetDebugEnabled(false);
    ResetTranslator();
    ResetRunModeConfiguration();
    SetNetworkTestFactory({});
    SetVendorTestFactory({});
  }
  // The diagconfig.xml in the working directory switches factory mode on. The run-mode
  // configuration is reset so the file is read again.
  void EnterFactory() {
    dir_.Write("diagconfig.xml", "<diagconfig><factory/></diagconfig>");
    ResetRunModeConfiguration();
  }
  // The description contains the skip-file model names NetXtreme, Broadcom and Gigabit but not
  // Intel. The manufacturer and IP address vary per test.
  static NetworkDevice Adapter(const std::string& manufacturer, const std::string& ip) {
    NetworkDevice device("eth0");
    device.setDescription("Broadcom NetXtreme Gigabit Ethernet");
    device.setManufacturer(manufacturer);
    device.setIpAddress(ip);
    device.setVendorId("14E4");
    device.setDeviceId("1659");
    device.setSubVendorId("5678");
    device.setSubsystemId("1234");
    return device;
  }
  // Names in assignment order. catalog is passed through unchanged.
  static Names Assigned(const NetworkDevice& device, bool catalog = false) {
    Names names;
    for (const AssignedTest& test : AssignTests(device, catalog)) names.push_back(test.name);
    return names;
  }

  testing::ScopedTempDir dir_{/*enter=*/true};
};

// In factory mode, group A needs an IP address and group B is always given. The vendor list
// follows the manufacturer, compared with case, so "broadcom" gets none. Mellanox 15B3:673C with
// subvendor 1F7A and subsystem 1782 or 1718 gets nothing unless catalog is set.
TEST_F(TestAssignmentTest, GroupsByRunModeAddressAndIdentity) {
  NetworkDevice mellanox = Adapter("Mellanox", "10.0.0.9");
  mellanox.setVendorId("15B3");
  mellanox.setDeviceId("673C");
  mellanox.setSubVendorId("1F7A");
  mellanox.setSubsystemId("1782");
  NetworkDevice mellanoxOther = mellanox;
  mellanoxOther.setSubsystemId("1718");
  NetworkDevice notMellanox = mellanox;
  notMellanox.setSubsystemId("1783");
  NetworkDevice templateDevice("eth");

  // Outside factory mode: identified adapters get nothing, the template group B.
  EXPECT_EQ(Assigned(Adapter("Broadcom", "10.0.0.2")), Names{});
  // Outside factory mode only catalog requests get tests: group B, plus the Broadcom list for a
  // Broadcom adapter.
  EXPECT_EQ(Assigned(templateDevice, true), kGroupB);
  EXPECT_EQ(Assigned(Adapter("Broadcom", ""), true), Join({kGroupB, kBroadcom}));

  EnterFactory();
  const NetworkDevice broadcom = Adapter("Broadcom", "10.0.0.2");
  EXPECT_EQ(Assigned(broadcom), Join({kGroupA, kGroupB, kBroadcom}));
  // The 13 Broadcom tests plus groups A and B make 23.
  EXPECT_EQ(Assigned(broadcom).size(), 23u);
  EXPECT_EQ(Assigned(Adapter("Broadcom", "")), Join({kGroupB, kBroadcom}));
  EXPECT_EQ(Assigned(Adapter("NetXen", "10.0.0.3")), Join({kGroupA, kGroupB, kNetXen}));
  EXPECT_EQ(Assigned(Adapter("broadcom", "10.0.0.3")), Join({kGroupA, kGroupB}));
  EXPECT_EQ(Assigned(Adapter("Intel", "")), kGroupB);
  EXPECT_EQ(Assigned(templateDevice, true), Join({kGroupA, kGroupB}));
  EXPECT_EQ(Assigned(mellanox), Names{});
  EXPECT_EQ(Assigned(mellanoxOther), Names{});
  EXPECT_EQ(Assigned(mellanox, true), Join({kGroupA, kGroupB}));
  EXPECT_EQ(Assigned(notMellanox), Join({kGroupA, kGroupB}));
  EXPECT_TRUE(IsMellanoxException(mellanox));
  EXPECT_FALSE(IsMellanoxException(notMellanox));
}

// The numbers follow the table rather than ascending order: LEDTest at position 8 is 9, and the
// last row, MAPIBaseTest, is 8.
TEST_F(TestAssignmentTest, VendorRowsCarryTheirNumbersAndClasses) {
  const std::span<const VendorTestRow> rows = BroadcomTestRows();
  ASSERT_EQ(rows.size(), 13u);
  const uint16_t numbers[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 12, 11, 13, 8};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, kBroadcom[i]);
    EXPECT_EQ(rows[i].number, numbers[i]) << rows[i].name;
  }
  EXPECT_STREQ(rows[7].className, "MAPIExtLoopbackTest");
  EXPECT_STREQ(rows[8].className, "MAPILedTest");
  EXPECT_STREQ(rows[11].className, "MAPISpeedTest");
  EXPECT_STREQ(rows[12].className, "MAPIBaseTest");
  ASSERT_EQ(NetXenTestRows().size(), 5u);
  EXPECT_EQ(NetXenTestRows()[1].number, 4);
  ASSERT_EQ(NetworkTestClasses().size(), 11u);
  EXPECT_STREQ(NetworkTestClasses()[0].className, "NetCableTest");
  EXPECT_STREQ(NetworkTestClasses()[9].className, "DupMACTest");
}

// The flags are, in order, MAC range, external loopback, PHY loopback and LED. A Type applies when
// it has no Name or when its Name, compared with case, is contained in the description. Only the
// exact value 'No' skips a test. A wrong root case, malformed XML or an empty file skips nothing.
TEST_F(TestAssignmentTest, SkipFileSwitchesTestsOffPerAdapterModel) {
  EnterFactory();
  const struct {
    const char* file;
    SkipFlags expected;
  } cases[] = {
      {"<NetworkAdapterTests><Type Name='NetXtreme' LEDTest='no'/></NetworkAdapterTests>", {}},
      {"<NetworkAdapterTests><Type Name='NetXtreme' ExtLoopbackTest='No'/></NetworkAdapterTests>",
       {false, true, false, false}},
      {"<NetworkAdapterTests><Type MacRangeCheckTest='No'/></NetworkAdapterTests>",
       {true, false, false, false}},
      // Skips of several applying elements add up; one for another model does not apply.
      {"<NetworkAdapterTests><Type Name='Broadcom' LEDTest='No'/>"
       "<Type Name='Gigabit' PhyLoopbackTest='No' LEDTest='Yes'/>"
       "<Type Name='Intel' ExtLoopbackTest='No'/></NetworkAdapterTests>",
       {false, false, true, true}},
      {"<NetworkAdapterTests><Type Name='netxtreme' LEDTest='No'/></NetworkAdapterTests>", {}},
      {"<networkAdapterTests><Type LEDTest='No'/></networkAdapterTests>", {}},
      {"<NetworkAdapterTests><Type LEDTest='No'", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    dir_.Write("nwtestskip.xml", c.file);
    EXPECT_EQ(ReadSkipFlags("Broadcom NetXtreme Gigabit Ethernet"), c.expected) << c.file;
  }
  fs::remove(dir_.path() / "nwtestskip.xml");
  EXPECT_EQ(ReadSkipFlags("Broadcom NetXtreme Gigabit Ethernet"), SkipFlags{});
}

// Every Type is logged, but only the applying one's attributes are. Those appear in a fixed order
// (ExtLoopbackTest before LEDTest, unlike the file), and only 'No' adds a Skipping line.
TEST_F(TestAssignmentTest, SkipFileReadingIsLogged) {
  EnterFactory();
  dir_.Write("nwtestskip.xml",
             "<NetworkAdapterTests><Type Name='Intel' LEDTest='No'/>"
             "<Type Name='NetXtreme' LEDTest='No' ExtLoopbackTest='Yes'/></NetworkAdapterTests>");
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  ReadSkipFlags("Broadcom NetXtreme");
  const std::string log = ::testing::internal::GetCapturedStderr();
  SetDebugEnabled(false);
  EXPECT_EQ(log,
            "Skipping tests for Broadcom NetXtreme\n"
            "Network Tests skip file loaded\n"
            "NetworkTestsTag found\n"
            "TypeList.Size() = 2\n"
            "Checking NIC 1 (Intel)\n"
            "Checking NIC 2 (NetXtreme)\n"
            "ExtLoopbackTest(Yes)\n"
            "LEDTest(No)\n"
            "...Skipping LEDTest\n");
}

// The MacRangeCheckTest attribute removes the test named MACRangeTest from group B, and the
// ExtLoopbackTest attribute removes it from the Broadcom list.
TEST_F(TestAssignmentTest, SkippedTestsLeaveTheLists) {
  dir_.Write("nwtestskip.xml",
             "<NetworkAdapterTests><Type Name='NetXtreme' ExtLoopbackTest='No'/>"
             "<Type MacRangeCheckTest='No'/></NetworkAdapterTests>");
  // Outside factory mode the file is not read.
  EXPECT_EQ(Assigned(Adapter("Broadcom", ""), true), Join({kGroupB, kBroadcom}));

  EnterFactory();
  const Names names = Assigned(Adapter("Broadcom", "10.0.0.2"));
  EXPECT_EQ(names, Join({kGroupA, Without(kGroupB, "MACRangeTest"),
                         Without(kBroadcom, "ExtLoopbackTest")}));
  EXPECT_EQ(Without(kBroadcom, "ExtLoopbackTest").size(), 12u);

  dir_.Write("nwtestskip.xml",
             "<NetworkAdapterTests><Type Name='NetXtreme' LEDTest='No' "
             "PhyLoopbackTest='No'/></NetworkAdapterTests>");
  // The LED skip also removes the test from the NetXen list. PhyLoopbackTest is not in that list,
  // so skipping it changes nothing there.
  EXPECT_EQ(Assigned(Adapter("NetXen", "")), Join({kGroupB, Without(kNetXen, "LEDTest")}));
  EXPECT_EQ(Assigned(Adapter("Broadcom", "")),
            Join({kGroupB, Without(Without(kBroadcom, "LEDTest"), "PhyLoopbackTest")}));
}

// Each assigned test gets one child element named as assigned, and the device holds the same
// number of tests.
TEST_F(TestAssignmentTest, TheDefaultFactoriesBuildEveryTestInTableOrder) {
  EnterFactory();
  NetworkDevice device = Adapter("Broadcom", "10.0.0.2");
  XmlObject element;
  element.name = "device";
  AttachNetworkTests(device, element, false);
  Names described;
  for (const XmlObject& test : element.Children()) described.push_back(test.GetAttribute("name"));
  EXPECT_EQ(described, Join({kGroupA, kGroupB, kBroadcom}));
  EXPECT_EQ(described.size(), 23u);
  EXPECT_EQ(device.tests().size(), described.size());
}

// A test whose factory returns null is neither attached nor described. The survivors keep their
// order, generic tests before vendor tests.
TEST_F(TestAssignmentTest, OnlyTestsWhoseClassesExistAreAttached) {
  EnterFactory();
  NetworkDevice device = Adapter("Broadcom", "10.0.0.2");
  XmlObject element;
  element.name = "device";

  Names genericAsked;
  SetNetworkTestFactory([&genericAsked](const std::string& className, NetworkDevice& owner) {
    genericAsked.push_back(className);
    std::unique_ptr<lanprobe::Test> test;
    if (className == "NetLinkTest") test = std::make_unique<FakeNetworkTest>("linkTest", &owner);
    if (className == "DupMACTest") test = std::make_unique<FakeNetworkTest>("dupMacTest", &owner);
    return test;
  });
  std::vector<VendorTestRequest> vendorAsked;
  SetVendorTestFactory([&vendorAsked](const VendorTestRequest& request, NetworkDevice& owner) {
    vendorAsked.push_back(request);
    std::unique_ptr<lanprobe::Test> test;
    if (request.className == "MAPILedTest") {
      test = std::make_unique<FakeNetworkTest>(request.name, &owner);
      test->setCaption(request.caption);
      test->setDescription(request.description);
    }
    return test;
  });
  // Vendor texts reach the factory translated (the translator marks apostrophes).
  InitializeTranslator("de", false);
  AttachNetworkTests(device, element, false);

  EXPECT_EQ(genericAsked,
            Join({{"NetCableTest", "NICWolTest", "NetHeartbeatTest", "NetFileTransferTest",
                   "MACaddrVerifyTest", "NetLinkTest", "NICSpeedTest", "MacBadAddrCheckTest",
                   "MacRangeCheckTest", "DupMACTest"}}));
  // Every Broadcom row reaches the vendor factory with its name, number, caption and description.
  ASSERT_EQ(vendorAsked.size(), 13u);
  EXPECT_EQ(vendorAsked[8].name, "LEDTest");
  EXPECT_EQ(vendorAsked[8].number, 9);
  EXPECT_EQ(vendorAsked[8].caption, "LED test");
  EXPECT_EQ(vendorAsked[8].description, "This test verifies that the NIC`s LEDs work properly");

  Names attached;
  for (const auto& test : device.tests()) attached.push_back(test->name());
  // Attached names come from the built objects, such as linkTest, not from the assigned names.
  EXPECT_EQ(attached, (Names{"linkTest", "dupMacTest", "LEDTest"}));
  ASSERT_EQ(element.Children().size(), 3u);
  EXPECT_EQ(element.Children()[2].GetAttribute("name"), "LEDTest");
  EXPECT_EQ(element.Children()[2].GetAttribute("caption"), "LED test");
}

}  // namespace
}  // namespace lanprobe
