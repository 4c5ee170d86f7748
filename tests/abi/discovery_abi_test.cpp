// Discovery through the exports on the fixture machine with several adapters.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "abi/component_fixture.h"
#include "support/expected_checks.h"

namespace lanprobe::testing {
namespace {

namespace fs = std::filesystem;

class DiscoveryAbiTest : public ComponentFixture {
 protected:
  // As a member this is set when the fixture is built, before SetUp loads the library, so the
  // component sees the fixture machine from its first call.
  ScopedEnv sysroot_{"LANPROBE_SYSROOT", LANPROBE_FIXTURES_DIR "/several"};
};

// The several-adapter machine copied where a test may change it.
class ChangedMachineTest : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    // copy_symlinks keeps the fixture's links as links instead of copying what they point to.
    fs::copy(LANPROBE_FIXTURES_DIR "/several", machine_.path(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  void SetLinkStatus(unsigned value) const {
    std::fstream config(machine_.File("sys/devices/pci0000:00/0000:00:1c.0/config"),
                        std::ios::in | std::ios::out | std::ios::binary);
    // Writes the 16-bit value low byte first at offset 0xA2 of the slot-zero root port's config
    // file.
    config.seekp(0xA2);
    const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    config.write(bytes, 2);
    ASSERT_TRUE(config.good());
  }
  // The board list goes under the copied machine root, where the component looks for
  // velmor/utils/allboards.xml.
  void WriteBoardList(const std::string& entries) const {
    fs::create_directories(machine_.path() / "velmor/utils");
    machine_.Write("velmor/utils/allboards.xml",
                   "<SSBoardList><PCI>" + entries + "</PCI></SSBoardList>");
  }
  void EnterFactoryMode() const {
    workDir_.Write("diagconfig.xml", "<diagconfig><factory/></diagconfig>");
  }

  // machine_ is declared before sysroot_, so the directory exists when its path is put in the
  // environment.
  ScopedTempDir machine_;
  ScopedEnv sysroot_{"LANPROBE_SYSROOT", machine_.path().c_str()};
};

// The device element of `name` in an idResult, or "" when absent.
std::string DeviceElement(const std::string& reply, const std::string& name) {
  const size_t start = reply.find("<device name=\"" + name + "\"");
  if (start == std::string::npos) return "";
  // The element runs to the next "</device>"; without one it runs to the end of the reply.
  return reply.substr(start, reply.find("</device>", start) - start);
}

TEST_F(DiscoveryAbiTest, IdListsEveryPciAdapterInEnumerationOrderWithPciOrderCaptions) {
  Start();
  const std::string reply = library().Execute("<id/>");
  struct Expected {
    const char* name;
    const char* caption;
    const char* mac;
    const char* manufacturer;
  };
  // Captions follow PCI order, not interface order: eth1 is Network Controller 1, while eth0 is
  // Network Controller 2.
  const std::vector<Expected> adapters = {
      {"eth0", "Network Controller 2", "3C-97-0E-11-22-33", "Intel"},
      {"eth1", "Network Controller 1", "52-54-00-12-34-05", "QX"},
      {"eth2", "Network Controller 3", "00-02-C9-12-34-56", "Mellanox"},
      {"eth3", "Network Controller 4, Slot 0", "00-10-18-AB-CD-EF", "Broadcom"},
      {"eth4", "Network Controller 5, Slot 2", "00-15-17-AA-00-00", "Intel"},
      {"eth5", "Network Controller 6, Slot 2", "00-15-17-AA-00-01", "Intel"},
  };
  for (const Expected& adapter : adapters) {
    const std::string element = DeviceElement(reply, adapter.name);
    ASSERT_FALSE(element.empty()) << adapter.name << "\n" << reply;
    EXPECT_NE(element.find(std::string("caption=\"") + adapter.caption + "\""), std::string::npos)
        << element;
    EXPECT_NE(element.find(std::string("value=\"") + adapter.mac + "\""), std::string::npos)
        << element;
    EXPECT_NE(element.find(std::string("caption=\"Manufacturer\" value=\"") + adapter.manufacturer +
                           "\""),
              std::string::npos)
        << element;
  }
  EXPECT_TRUE(DeviceElement(reply, "eth6").empty()) << "lo and veth0 are not adapters";

  // The Broadcom's hardware ID decodes to subsystem 1234 of vendor 5678.
  const std::string broadcom = DeviceElement(reply, "eth3");
  EXPECT_NE(broadcom.find("name=\"SubDevID\" caption=\"Sub Device ID\" value=\"1234\""),
            std::string::npos);
  EXPECT_NE(broadcom.find("name=\"SubVenID\" caption=\"Sub Vendor ID\" value=\"5678\""),
            std::string::npos);
  EXPECT_NE(broadcom.find("value=\"Inactive\""), std::string::npos);

  // A second identification keeps the devices it already knows.
  EXPECT_EQ(library().Execute("<id/>"), reply);
}

TEST_F(DiscoveryAbiTest, CatalogHoldsTheTemplateDevice) {
  Start();
  const std::string reply = library().Execute("<catalog/>");
  // rfind with position 0 is a prefix test: the reply must begin with exactly this catResult and
  // template device.
  EXPECT_EQ(reply.rfind("<catResult>\n  <device name=\"eth\" class=\"networkDevice\" "
                        "caption=\"Network Controller\"",
                        0),
            0u)
      << reply;
}

TEST_F(ChangedMachineTest, FactoryModeGivesAdaptersWithoutAnAddressTheirGroupBTests) {
  EnterFactoryMode();
  Reload();
  Start();
  const std::string reply = library().Execute("<id/>");
  for (int i = 0; i < 6; ++i) {
    const std::string element = DeviceElement(reply, "eth" + std::to_string(i));
    std::vector<std::string> tests;
    for (size_t at = element.find("<test name=\""); at != std::string::npos;
         at = element.find("<test name=\"", at + 1)) {
      // Twelve is the length of <test name=" and each name runs to the next quote.
      const size_t start = at + 12;
      tests.push_back(element.substr(start, element.find('"', start) - start));
    }
    // No address, so no group A; the Broadcom adapter (eth3) also carries the vendor-library
    // tests, which its own test covers.
    if (i == 3) tests.resize(std::min<size_t>(tests.size(), 6));
    EXPECT_EQ(tests, expected::kGroupB) << element;
  }
}

TEST_F(DiscoveryAbiTest, FailingSummaryStillListsEveryAdapter) {
  // overwrite_existing is needed because SetUp already copied the normal companion library here;
  // Start then initializes with the failing one.
  fs::copy_file(LANPROBE_FAILING_SUMMARY, libraryDir().File("libkorvex_dl.so"),
                fs::copy_options::overwrite_existing);
  Start();
  const std::string reply = library().Execute("<id/>");
  for (int i = 0; i < 6; ++i) {
    EXPECT_FALSE(DeviceElement(reply, "eth" + std::to_string(i)).empty()) << i << "\n" << reply;
  }
  // Without the summary nothing tells the slots; the names still come from pci.ids.
  EXPECT_EQ(reply.find(", Slot"), std::string::npos) << reply;
  EXPECT_NE(DeviceElement(reply, "eth0").find("caption=\"Network Controller 2\""),
            std::string::npos);
  EXPECT_NE(DeviceElement(reply, "eth1").find("description=\"Virtio network device\""),
            std::string::npos);
}

std::string PropertyValue(const std::string& element, const std::string& name) {
  const size_t at = element.find("name=\"" + name + "\"");
  // "(absent)" tells a missing property apart from a present one with a blank value, which the
  // third link case expects.
  if (at == std::string::npos) return "(absent)";
  const size_t value = element.find("value=\"", at) + 7;
  return element.substr(value, element.find('"', value) - value);
}

TEST_F(ChangedMachineTest, LinkOfTheSlotZeroRootPortInFactoryMode) {
  struct Case {
    unsigned linkStatus;
    const char* speed;
    const char* width;
  };
  // Every case runs in its own directory: a fresh component reads the changed register.
  for (const Case& c :
       {Case{0x1041, "2.5Gbits", "x4"}, Case{0x1082, "5Gbits", "x8"}, Case{0x1043, " ", "x4"}}) {
    SCOPED_TRACE(c.linkStatus);
    SetLinkStatus(c.linkStatus);
    EnterFactoryMode();
    Reload();
    Start();
    const std::string reply = library().Execute("<id/>");
    const std::string broadcom = DeviceElement(reply, "eth3");
    EXPECT_EQ(PropertyValue(broadcom, "NegotiatedLinkSpeed"), c.speed) << broadcom;
    EXPECT_EQ(PropertyValue(broadcom, "NegotiatedLinkWidth"), c.width);
    // Slot 2 is not slot 0: its adapters get no link properties.
    EXPECT_EQ(PropertyValue(DeviceElement(reply, "eth4"), "NegotiatedLinkSpeed"), "(absent)");
  }
}

TEST_F(ChangedMachineTest, AdapterTypesFromTheBoardListAndTheDescription) {
  WriteBoardList(
      "<dev id='8086105E'><name>Dual Port Switch Adapter</name></dev>"
      "<dev id='15B31003'><name>Fibre Adapter</name><PhyType>Fiber</PhyType></dev>"
      "<dev id='80861502'><name>lower-case switch adapter</name></dev>");
  struct Case {
    bool factory;
    const char* types[6];
  };
  for (const Case& c : {Case{false, {"Copper", "Copper", "Fibre", "Copper", "Copper", "Copper"}},
                        Case{true, {"Copper", "Copper", "Fibre", "Copper", "Switch", "Switch"}}}) {
    SCOPED_TRACE(c.factory);
    // Factory mode is entered only for the second case, and the configuration stays for any later
    // case, so the non-factory case has to run first.
    if (c.factory) EnterFactoryMode();
    Reload();
    Start();
    const std::string reply = library().Execute("<id/>");
    for (int i = 0; i < 6; ++i) {
      const std::string element = DeviceElement(reply, "eth" + std::to_string(i));
      EXPECT_EQ(PropertyValue(element, "AdapterType"), c.types[i]) << element;
    }
  }
}

}  // namespace
}  // namespace lanprobe::testing
