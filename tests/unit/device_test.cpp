// A device: its element and discovery event, and the tests it keeps.
#include "framework/device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "common/object_stream.h"
#include "common/xml_writer.h"
#include "framework/host_link.h"
#include "support/fake_host_link.h"
#include "support/scoped_temp_dir.h"
#include "support/scripted_check.h"

namespace lanprobe {
namespace {

using testing::FakeHostLink;
using testing::PlainDevice;
using testing::ScriptedTest;

// One static FakeHostLink serves every test. It is reset and installed before each test and
// uninstalled afterwards.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host().Reset();
    SetHostLink(&host());
  }
  void TearDown() override { SetHostLink(nullptr); }
  static FakeHostLink& host() {
    static FakeHostLink link("nic");
    return link;
  }
  static std::string LastEventDescription() {
    const auto events = host().Parsed("diagEvent");
    return events.empty() ? "<none>" : events.back().GetAttribute("description");
  }

  testing::ScopedTempDir dir_{true};
};

TEST_F(DeviceTest, DescribeWritesTheElementAndTheDiscoveryEvent) {
  PlainDevice device("eth0");
  device.setCaption("Network Controller 1");
  device.setDescription("Intel 82576");
  device.addInterface(Interface("eth1", "Port 2", "sibling port", Interface::kSibling));
  EXPECT_EQ(device.describe(false),
            "<device name=\"eth0\" class=\"device\" caption=\"Network Controller 1\" "
            "description=\"Intel 82576\" diagnosable=\"0\">\n"
            "  <interface name=\"eth1\" caption=\"Port 2\" description=\"sibling port\" "
            "role=\"sibling\"/>\n"
            "</device>\n");
  // describe also sends a discovery event whose description joins the caption and the description
  // with " - ".
  EXPECT_EQ(LastEventDescription(), "Network Controller 1 - Intel 82576");

  struct Case {
    const char* caption;
    const char* description;
    const char* expected;
  };
  // An empty caption falls back to the device name. A caption already containing the description
  // is used alone. An empty description leaves only the caption.
  for (const Case& c :
       {Case{"", "Intel 82576", "eth0 - Intel 82576"},
        Case{"Intel 82576 port", "Intel 82576", "Intel 82576 port"}, Case{"Port", "", "Port"}}) {
    device.setCaption(c.caption);
    device.setDescription(c.description);
    device.describe(true);
    EXPECT_EQ(LastEventDescription(), c.expected) << c.caption << "|" << c.description;
  }
}

// With uniqueness asked for, trailing digits are replaced by the lowest number the host link has
// free: with eth0 and eth1 taken, eth7 becomes eth2 and wlan becomes wlan0. During a catalog, or
// with no host link, the bare stem comes back. Without uniqueness the name is kept as given.
TEST_F(DeviceTest, UniqueNamesAskTheHostLinkWhichNamesAreTaken) {
  host().AddDevice("eth0");
  host().AddDevice("eth1");
  struct Case {
    const char* name;
    bool catalog;
    bool linked;
    const char* expected;
  };
  for (const Case& c : {Case{"eth7", false, true, "eth2"}, Case{"wlan", false, true, "wlan0"},
                        Case{"eth7", true, true, "eth"}, Case{"eth7", false, false, "eth"}}) {
    host().SetCatalogInProgress(c.catalog);
    if (!c.linked) SetHostLink(nullptr);
    EXPECT_EQ(PlainDevice(c.name, true).name(), c.expected) << c.name << c.catalog << c.linked;
    EXPECT_EQ(PlainDevice(c.name, false).name(), c.name);
    SetHostLink(&host());
  }
}

TEST_F(DeviceTest, AddingATestOfTheSameNameReplacesTheFirst) {
  PlainDevice device("eth0");
  auto pass = [](ScriptedTest&, XmlObject&) { return true; };
  lanprobe::Test* first = device.addTest(std::make_unique<ScriptedTest>("linkTest", &device, pass));
  lanprobe::Test* second =
      device.addTest(std::make_unique<ScriptedTest>("linkTest", &device, pass));
  EXPECT_NE(first, second);
  ASSERT_EQ(device.tests().size(), 1u);
  EXPECT_EQ(device.findTest("linkTest"), second);
  // A null test is refused, and addTest returns null for it.
  EXPECT_EQ(device.addTest(nullptr), nullptr);
}

// Another procedure under a name the device already uses.
class OtherTest : public lanprobe::Test {
 public:
  using Test::Test;
  bool DoRun(XmlObject&) override { return true; }
  const char* ClassName() const override { return "OtherTest"; }
  Persistent* Assign(const Persistent&) override { return nullptr; }
  // Cloning through the copy constructor keeps the OtherTest class in the copy.
  std::unique_ptr<Persistent> Clone() const override { return std::make_unique<OtherTest>(*this); }
};

TEST_F(DeviceTest, DescribingAgainKeepsTheSameTestAndNeverPullsATestFromUnderItsHolder) {
  PlainDevice device("eth0");
  auto pass = [](ScriptedTest&, XmlObject&) { return true; };
  XmlObject described;
  lanprobe::Test* first =
      device.reattachTest(std::make_unique<ScriptedTest>("linkTest", &device, pass), described);
  EXPECT_EQ(
      device.reattachTest(std::make_unique<ScriptedTest>("linkTest", &device, pass), described),
      first);
  ASSERT_EQ(described.Children().size(), 2u);
  EXPECT_EQ(described.Children()[0].GetAttribute("name"), "linkTest");
  EXPECT_EQ(ToString(described.Children()[1]), ToString(described.Children()[0]));

  // Another class under the same name replaces the test, which lives on for a run holding it.
  const std::shared_ptr<lanprobe::Test> held = device.shareTest("linkTest");
  lanprobe::Test* other =
      device.reattachTest(std::make_unique<OtherTest>("linkTest", &device), described);
  EXPECT_NE(other, first);
  EXPECT_EQ(device.findTest("linkTest"), other);
  EXPECT_EQ(device.tests().size(), 1u);
  EXPECT_EQ(held.get(), first);
  EXPECT_EQ(held->name(), "linkTest");
}

// A damaged saved file can hold empty places in a device's lists; they are left out, as the
// component leaves out an empty place in its device set, rather than followed.
TEST_F(DeviceTest, EmptyPlacesInASavedDevicesListsAreLeftOut) {
  std::string bytes;
  const auto number = [&](uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  const auto text = [&](std::string_view value) {
    number(value.size(), 4);
    bytes += value;
  };
  bytes += '\3';  // a new object: index, class name, version
  number(0, 4);
  text("PlainDevice");
  number(0, 4);
  text("eth0");  // name, in use, caption, description
  bytes += '\0';
  text("");
  text("");
  // Each list is written as a count of 1 followed by a single zero byte that stands for a null
  // entry.
  for (int list = 0; list < 3; ++list) {  // tests, interfaces, diagnoses: one null pointer each
    number(1, 8);
    bytes += '\0';
  }
  std::istringstream in(bytes);
  iptstream stream(in);
  // Reading must yield a Device named eth0 whose three lists are all empty, and looking up any
  // test must find nothing.
  const std::unique_ptr<Persistent> object = stream.ReadObject();
  const auto* device = dynamic_cast<const Device*>(object.get());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->name(), "eth0");
  EXPECT_TRUE(device->tests().empty());
  EXPECT_TRUE(device->interfaces().empty());
  EXPECT_TRUE(device->diagnoses().empty());
  EXPECT_EQ(device->findTest("linkTest"), nullptr);
}

}  // namespace
}  // namespace lanprobe
