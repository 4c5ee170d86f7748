// Tests of NetworkDevice: the device element with every property in order, the
// slot and PCI Express link from the PCI summary, the adapter type, the saved form.
#include "tc/network/network_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "common/board_list.h"
#include "common/debug_log.h"
#include "common/hardware_access.h"
#include "common/mda_error.h"
#include "common/object_stream.h"
#include "common/run_mode.h"
#include "common/sysroot.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "common/xml_query.h"
#include "support/scoped_temp_dir.h"
#include "tc/network/pci_summary.h"

namespace lanprobe {
namespace {

namespace fs = std::filesystem;

// The field's number in the list of all fields (the two flags sit at 68 and 69).
int FieldNumber(size_t index) {
  // Maps a NetField position to the number used in its "f" text. Positions 0 to 66 become 1 to 67;
  // later ones skip two, so position 67 becomes 70, matching the f70 to f72 values in kFullDevice.
  return static_cast<int>(index < 67 ? index + 1 : index + 3);
}

// Every text field holds "f" and its number.
void FillEveryField(NetworkDevice& device) {
  // Each value names the field it was written to; for example, position 14 holds "f15", which
  // reappears as the Slot property and in the caption.
  for (size_t i = 0; i < kNetFieldCount; ++i) {
    device.setField(static_cast<NetField>(i),
                    std::string("f").append(std::to_string(FieldNumber(i))));
  }
  // Setting the link active makes linkStatus "Active"; the discovered flag is set so the
  // saved-form test can show it is not kept.
  device.setLinkActive(true);
  device.setDiscovered(true);
}

// Builds one pciDevice structure of a PCI summary. The ids are four four-digit hex values joined
// by colons and cut at offsets 0, 5, 10 and 15, so "14E4:1659:5678:1234" gives vendor 14E4 and
// subsystem 1234; each property gets a placeholder caption.
std::string Structure(const std::string& bus, const std::string& device,
                      const std::string& function, const std::string& ids, const std::string& slot,
                      const std::string& root) {
  auto prop = [](const char* name, const std::string& value) {
    return "<property name='" + std::string(name) + "' caption='x' value='" + value + "'/>";
  };
  std::string text = "<structure name='pciDevice'>" + prop("bus", bus) + prop("device", device) +
                     prop("function", function) + prop("vendorID", ids.substr(0, 4)) +
                     prop("deviceID", ids.substr(5, 4)) + prop("subVendorID", ids.substr(10, 4)) +
                     prop("subsystemID", ids.substr(15, 4));
  // An empty slot leaves out slotNumber, as for a root port's own structure.
  if (!slot.empty()) text += prop("slotNumber", slot);
  // The root is "bus:device.function" split at the first ':' and '.', so "0:28.0" gives 0, 28 and
  // 0; malformed roots such as "x:28.0" are passed through as text for the odd-input test.
  if (!root.empty()) {
    const size_t a = root.find(':');
    const size_t b = root.find('.');
    text += prop("primaryBusNumber", root.substr(0, a)) +
            prop("primaryDevNumber", root.substr(a + 1, b - a - 1)) +
            prop("primaryFunNumber", root.substr(b + 1));
  }
  return text + "</structure>";
}

// The Broadcom of the `several` machine: slot 0 behind root port 0:28.0.
const std::string kBroadcomSummary =
    "<PCISummary>" + Structure("0", "28", "0", "8086:8C10:0000:0000", "", "") +
    Structure("2", "0", "0", "14E4:1659:5678:1234", "0", "0:28.0") + "</PCISummary>";

// The element of a device whose every field is filled, outside factory mode.
const char* const kFullDevice =
    R"xml(<device name="eth0" class="networkDevice" caption="Network Controller 1, Slot f15" description="Broadcom NetXtreme" category="Communication|Network Controller(s)" diagnosable="0">
  <property name="FWRev" caption="Firmware revision" value="f5"/>
  <property name="PXERev" caption="PXE code revision" value="f6"/>
  <property name="ASFRev" caption="ASF revision" value="f7"/>
  <property name="NicId" caption="NIC ID" value="f70"/>
  <property name="SiliconRev" caption="Silicon Revision" value="f71"/>
  <property name="XdiagMap" caption="Xdiag ID" value="f72"/>
  <property name="linkStatus" caption="Link Status" value="Active"/>
  <property name="MAC_ADDR" caption="MAC Address" value="f1"/>
  <property name="ipAddress" caption="IP Address" value="f2"/>
  <property name="AdapterType" caption="Adapter Type" value="Copper"/>
  <property name="broadcastIP" caption="Broadcast Address" value="f20"/>
  <property name="onBoot" caption="Activated on Boot" value="f21"/>
  <property name="network" caption="Network" value="f22"/>
  <property name="netmask" caption="Netmask" value="f23"/>
  <property name="ipproto" caption="Protocol" value="f25"/>
  <property name="interface" caption="Interface" value="f26"/>
  <property name="dns1" caption="Primary DNS Server" value="f29"/>
  <property name="dns2" caption="Secondary DNS Server" value="f30"/>
  <property name="dns3" caption="Tertiary DNS Server" value="f31"/>
  <property name="hostname" caption="Host Name" value="f33"/>
  <property name="gateway" caption="Default Gateway" value="f32"/>
  <property name="rx_packets" caption="Frames Received Without Errors" value="f34" techDetail="1"/>
  <property name="rx_bytes" caption="Total Bytes Received" value="f36" techDetail="1"/>
  <property name="rx_errors" caption="Frames Received with Errors" value="f38" techDetail="1"/>
  <property name="rx_dropped" caption="Frames Lost" value="f40" techDetail="1"/>
  <property name="rx_multicast" caption="Multicast Frames Received" value="f42" techDetail="1"/>
  <property name="rx_compressed" caption="Frames Received Compressed" value="f43" techDetail="1"/>
  <property name="rx_length_errors" caption="Frames Received with Length Errors" value="f46" techDetail="1"/>
  <property name="rx_over_errors" caption="Frames Not Received Due to Overrun" value="f47" techDetail="1"/>
  <property name="rx_crc_errors" caption="Frames Received With CRC or FCS Errors" value="f48" techDetail="1"/>
  <property name="rx_frame_errors" caption="Frames Received with Alignment Error" value="f49" techDetail="1"/>
  <property name="rx_missed_errors" caption="Frames Not Received (missed packet)" value="f51" techDetail="1"/>
  <property name="rx_fifo_errors" caption="Frames Received with FIFO Errors" value="f50" techDetail="1"/>
  <property name="tx_packets" caption="Frames Transmitted Without Errors" value="f35" techDetail="1"/>
  <property name="tx_bytes" caption="Total Bytes Transmitted" value="f37" techDetail="1"/>
  <property name="tx_errors" caption="Frames Received with Errors" value="f39" techDetail="1"/>
  <property name="tx_dropped" caption="Transmit Frames Dropped" value="f41" techDetail="1"/>
  <property name="tx_compressed" caption="Frames Transmitted Compressed" value="f44" techDetail="1"/>
  <property name="tx_aborted_errors" caption="Frames with Aborted Delimeters" value="f52" techDetail="1"/>
  <property name="tx_carrier_errors" caption="Times Carrier Sense Signal Lost During Transmission" value="f53" techDetail="1"/>
  <property name="tx_fifo_errors" caption="Transmit FIFO Errors" value="f54" techDetail="1"/>
  <property name="tx_heartbeat_errors" caption="Frames Transmitted with Heartbeat Failure" value="f55" techDetail="1"/>
  <property name="tx_window_errors" caption="Transmit Window Errors" value="f56" techDetail="1"/>
  <property name="collisions" caption="Collisions" value="f45" techDetail="1"/>
  <property name="Bus" caption="Bus" value="f8" techDetail="1"/>
  <property name="Dev" caption="Device" value="f9" techDetail="1"/>
  <property name="Func" caption="Function" value="f10" techDetail="1"/>
  <property name="VenID" caption="Vendor ID" value="f12" techDetail="1"/>
  <property name="DevID" caption="Device ID" value="f11" techDetail="1"/>
  <property name="SubVenID" caption="Sub Vendor ID" value="f14" techDetail="1"/>
  <property name="SubDevID" caption="Sub Device ID" value="f13" techDetail="1"/>
  <property name="Slot" caption="Slot" value="f15" techDetail="1"/>
  <property name="IORange" caption="Input/Output Range" value="f16" techDetail="1"/>
  <property name="Memory" caption="Memory Range" value="f17" techDetail="1"/>
  <property name="IRQ" caption="Interrupt Request" value="f18" techDetail="1"/>
  <property name="Driver" caption="Driver" value="f19" techDetail="1"/>
  <property name="IPXAddress" caption="IPX Address" value="f58" techDetail="1"/>
  <property name="Port" caption="Port" value="f59" techDetail="1"/>
  <property name="Speed" caption="Speed" value="f60"/>
  <property name="Manufacturer" caption="Manufacturer" value="f3"/>
  <property name="DHCPSID" caption="DHCP Server IP address" value="f62"/>
  <property name="DHCPGIADDR" caption="DHCP Server Gateway Address" value="f63"/>
  <property name="DHCPMAC" caption="DHCP Server MAC address" value="f64"/>
  <property name="" caption="DHCP Lease time" value="f65"/>
  <property name="DHCPRenew" caption="DHCP Renewal time" value="f66"/>
  <property name="DHCPRebind" caption="DHCP Rebind" value="f67"/>
</device>
)xml";

// Each test gets a temporary directory it works in, with QUELLAN and QXDIAGS_CD unset, and every
// process-wide setting the device reads is reset around it.
class NetworkDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    // Only teardown clears the sysroot, since MakeRootPort and the fixture-tree test change it
    // mid-test.
    SetSysrootForTesting("");
  }
  static void Reset() {
    SetDebugEnabled(false);
    ResetTranslator();
    ResetRunModeConfiguration();
    ResetBoardListsForTesting();
    ResetHardwareAccessForTesting();
    SetPciSummaryDocument(XmlObject());
  }
  // The run mode is read from diagconfig.xml, so the file is written first and the configuration
  // reset afterwards; in the other order the old mode would stay in force.
  void EnterFactory() {
    dir_.Write("diagconfig.xml", "<diagconfig><factory/></diagconfig>");
    ResetRunModeConfiguration();
  }
  // A machine whose only PCI function is an Intel-or-other root port at 0:28.0.
  void MakeRootPort(uint16_t vendor, uint16_t linkStatus) {
    // Device 0x1c in the sysfs name is 28 in decimal, the device number of root "0:28.0" in the
    // summaries.
    const fs::path port = dir_.path() / "root/sys/bus/pci/devices/0000:00:1c.0";
    fs::create_directories(port);
    // A full 256-byte config space of zeros: the vendor ID goes little-endian into bytes 0 and 1
    // (0x8086 gives 0x86 then 0x80), and the 16-bit link status goes into bytes 0xA2 and 0xA3.
    std::string config(256, '\0');
    config[0] = static_cast<char>(vendor & 0xFF);
    config[1] = static_cast<char>(vendor >> 8);
    config[0xA2] = static_cast<char>(linkStatus & 0xFF);
    config[0xA3] = static_cast<char>(linkStatus >> 8);
    dir_.Write("root/sys/bus/pci/devices/0000:00:1c.0/config", config);
    // The new sysroot only takes effect once hardware access is reset.
    SetSysrootForTesting((dir_.path() / "root").string());
    ResetHardwareAccessForTesting();
  }
  // Its IDs and bus 2, device 0, function 0 match the second structure of kBroadcomSummary, so
  // that structure's slot and root port apply.
  static NetworkDevice Broadcom() {
    NetworkDevice device("eth1");
    device.setCaption("Network Controller 2");
    device.setDescription("Broadcom NetXtreme Gigabit Ethernet");
    device.setVendorId("14E4");
    device.setDeviceId("1659");
    device.setSubVendorId("5678");
    device.setSubsystemId("1234");
    device.setBus("2");
    device.setPciDevice("0");
    device.setPciFunction("0");
    return device;
  }
  // Parses the description text back into an element so single properties can be read.
  static XmlObject Describe(NetworkDevice& device, bool catalog = false) {
    return XmlObject(device.describe(catalog));
  }
  static std::string Value(const XmlObject& element, const char* key) {
    return GetPropertyValue(element, key);
  }

  // Unsetting both variables gives every test the same starting mode; one test sets QXDIAGS_CD to
  // leave online mode.
  testing::ScopedTempDir dir_{/*enter=*/true};
  testing::ScopedEnv quellan_{"QUELLAN", nullptr};
  testing::ScopedEnv diagsCd_{"QXDIAGS_CD", nullptr};
};

// The expected element shows that describe adds ", Slot" and the Slot field to the caption, and
// that some filled fields, such as f4, f24 and f57, are never written. AdapterType is "Copper"
// without coming from any field.
TEST_F(NetworkDeviceTest, FullyFilledDeviceWritesEveryPropertyInOrder) {
  NetworkDevice device("eth0");
  device.setCaption("Network Controller 1");
  device.setDescription("Broadcom NetXtreme");
  FillEveryField(device);
  // An exact string comparison pins the order, quoting and indentation of every property.
  EXPECT_EQ(device.describe(false), kFullDevice);
  // describe changes the device itself: the caption keeps its slot suffix afterwards.
  EXPECT_EQ(device.caption(), "Network Controller 1, Slot f15");
}

TEST_F(NetworkDeviceTest, EmptyFieldsWriteNothingAndTheTemplateShowsOnlyItsTypeAndTests) {
  NetworkDevice device("eth");
  device.setCaption("Network Controller");
  device.setDescription("");
  const std::string described = device.describe(true);
  // Only the part before the first test element is compared. With every field empty, the template
  // keeps just the link status (Inactive) and the adapter type.
  EXPECT_EQ(described.substr(0, described.find("  <test ")),
            "<device name=\"eth\" class=\"networkDevice\" caption=\"Network Controller\" "
            "description=\"\" category=\"Communication|Network Controller(s)\" "
            "diagnosable=\"0\">\n"
            "  <property name=\"linkStatus\" caption=\"Link Status\" value=\"Inactive\"/>\n"
            "  <property name=\"AdapterType\" caption=\"Adapter Type\" value=\"Copper\"/>\n");
  // Outside online mode there is no link status at all.
  testing::ScopedEnv diagsCd("QXDIAGS_CD", "1");
  // With QXDIAGS_CD set, the link status disappears, so AdapterType becomes the first child and
  // the only property.
  const XmlObject element = Describe(device, true);
  ASSERT_FALSE(element.Children().empty());
  EXPECT_EQ(element.Children()[0].GetAttribute("name"), "AdapterType");
  EXPECT_EQ(element.FindChildren("property").size(), 1u);
}

TEST_F(NetworkDeviceTest, SlotComesFromTheFirstMatchingStructure) {
  // Slot lookup is checked in factory mode, where the root-port reading is also attempted.
  EnterFactory();
  // Two functions of one dual-port adapter; the function number is not compared,
  // so both take the first structure's slot.
  SetPciSummaryDocument(
      XmlObject("<PCISummary>" + Structure("3", "0", "0", "8086:105E:8086:115E", "2", "0:28.4") +
                Structure("3", "0", "1", "8086:105E:8086:115E", "9", "0:28.4") + "</PCISummary>"));
  for (const char* function : {"0", "1"}) {
    NetworkDevice device("eth2");
    device.setCaption("Network Controller 1");
    device.setVendorId("8086");
    device.setDeviceId("105E");
    device.setSubVendorId("8086");
    device.setSubsystemId("115E");
    device.setBus("3");
    device.setPciDevice("0");
    device.setPciFunction(function);
    const XmlObject element = Describe(device);
    // describe stores the slot found on the device, so slot() reports it afterwards.
    EXPECT_EQ(device.slot(), "2") << function;
    EXPECT_EQ(element.GetAttribute("caption"), "Network Controller 1, Slot 2");
    EXPECT_EQ(Value(element, "Slot"), "2");
    // Only slot 0 has its root port read: this machine has no readable port at all.
    EXPECT_EQ(Value(element, "NegotiatedLinkSpeed"), "");
    EXPECT_EQ(Value(element, "NegotiatedLinkWidth"), "");
  }
  // Another bus: no structure matches, so slot and caption stay as they were.
  NetworkDevice other("eth3");
  other.setCaption("Network Controller 4");
  other.setVendorId("8086");
  other.setDeviceId("105E");
  other.setSubVendorId("8086");
  other.setSubsystemId("115E");
  other.setBus("4");
  other.setPciDevice("0");
  // Bus 4 matches no structure, so the caption gets no slot suffix.
  EXPECT_EQ(Describe(other).GetAttribute("caption"), "Network Controller 4");
  EXPECT_EQ(other.slot(), "");
}

TEST_F(NetworkDeviceTest, LinkOfTheRootPortInFactoryMode) {
  EnterFactory();
  SetPciSummaryDocument(XmlObject(kBroadcomSummary));
  // The status cases differ in their low four bits (1, 2, 3) and in bits 4 to 9 (4 or 8), and the
  // expectations tie these to speed and width. For example, 0x1082 has low bits 2 and width bits
  // 8, which gives 5Gbits and x8.
  const struct {
    uint16_t status;
    const char* speed;
    const char* width;
  } cases[] = {{0x1041, "2.5Gbits", "x4"}, {0x1082, "5Gbits", "x8"}, {0x1043, " ", "x4"}};
  for (const auto& c : cases) {
    // Each case rewrites the root port's config file and resets hardware access, so every
    // description reads the new status.
    MakeRootPort(0x8086, c.status);
    NetworkDevice device = Broadcom();
    const XmlObject element = Describe(device);
    EXPECT_EQ(Value(element, "NegotiatedLinkSpeed"), c.speed) << c.status;
    EXPECT_EQ(Value(element, "NegotiatedLinkWidth"), c.width) << c.status;
    EXPECT_EQ(element.GetAttribute("caption"), "Network Controller 2, Slot 0");
  }
  // The speed text of one space is kept as it is.
  MakeRootPort(0x8086, 0x1043);
  NetworkDevice device = Broadcom();
  const XmlObject element = Describe(device);
  // The property is looked up directly to check the stored value and its caption, not just a
  // derived text.
  const XmlObject* speed = SelectFirst(element, "property", "@name='NegotiatedLinkSpeed'");
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->GetAttribute("value"), " ");
  EXPECT_EQ(speed->GetAttribute("caption"), "Negotiated Link Speed");
}

TEST_F(NetworkDeviceTest, LinkOfTheSeveralMachinesBroadcom) {
  EnterFactory();
  // A prepared sysroot tree whose root port yields 2.5Gbits and x4, checked through the same
  // lookup path as the generated ports.
  SetSysrootForTesting(LANPROBE_FIXTURES_DIR "/several");
  ResetHardwareAccessForTesting();
  SetPciSummaryDocument(XmlObject(kBroadcomSummary));
  NetworkDevice device = Broadcom();
  const XmlObject element = Describe(device);
  EXPECT_EQ(Value(element, "NegotiatedLinkSpeed"), "2.5Gbits");
  EXPECT_EQ(Value(element, "NegotiatedLinkWidth"), "x4");
}

TEST_F(NetworkDeviceTest, NoLinkPropertiesWithoutFactoryModeOrForAnotherVendorsPort) {
  // Not in factory mode: the slot still comes from the summary, but no link is read even though
  // the port is readable.
  SetPciSummaryDocument(XmlObject(kBroadcomSummary));
  MakeRootPort(0x8086, 0x1041);
  NetworkDevice online = Broadcom();
  XmlObject element = Describe(online);
  EXPECT_EQ(element.GetAttribute("caption"), "Network Controller 2, Slot 0");
  EXPECT_EQ(Value(element, "NegotiatedLinkSpeed"), "");

  EnterFactory();
  // In factory mode, a port whose vendor is 0x10DE rather than 0x8086 is not read either.
  MakeRootPort(0x10DE, 0x1041);
  NetworkDevice foreign = Broadcom();
  element = Describe(foreign);
  EXPECT_EQ(Value(element, "NegotiatedLinkSpeed"), "");
  EXPECT_EQ(Value(element, "NegotiatedLinkWidth"), "");
}

// Slot names are free text and the summary and sysfs are outside input: a value that cannot
// be read or parsed leaves out only the link properties, never the description.
TEST_F(NetworkDeviceTest, OddSlotsAndRootPortsLeaveOutOnlyTheLink) {
  // Every case uses the same readable Intel port with status 0x1041, so only the slot text and the
  // root decide whether the link appears.
  EnterFactory();
  MakeRootPort(0x8086, 0x1041);
  const struct {
    const char* slot;
    const char* root;
    bool link;
  } cases[] = {
      {"0", "0:28.0", true},
      {"00", "0:28.0", true},  // a number after all
      {"0-1", "0:28.0", false},
      {"Slot 3", "0:28.0", false},
      {"U78A5.001.WIH8464-P1-C1", "0:28.0", false},
      {"zero", "0:28.0", false},
      {"99999999999999999999", "0:28.0", false},
      {"256", "0:28.0", false},  // not slot 0 cut to a byte
      {"0", "0:3.0", false},     // a root port the machine does not have
      {"0", "0:40.0", false},    // no such device number: not some other port
      {"0", "256:28.0", false},
      {"0", "0:28.8", false},
      {"0", "x:28.0", false},
      {"0", "-0:28.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.slot) + " " + c.root);
    SetPciSummaryDocument(
        XmlObject("<PCISummary>" + Structure("2", "0", "0", "14E4:1659:5678:1234", c.slot, c.root) +
                  "</PCISummary>"));
    NetworkDevice device = Broadcom();
    XmlObject element;
    // Bad outside input must never throw out of describe.
    ASSERT_NO_THROW(element = Describe(device));
    // The caption and Slot property carry the slot text as given, even when it cannot be parsed.
    EXPECT_EQ(element.GetAttribute("caption"), std::string("Network Controller 2, Slot ") + c.slot);
    EXPECT_EQ(Value(element, "Slot"), c.slot);
    EXPECT_EQ(Value(element, "NegotiatedLinkSpeed"), c.link ? "2.5Gbits" : "");
    EXPECT_EQ(Value(element, "NegotiatedLinkWidth"), c.link ? "x4" : "");
    // The rest of the description is unaffected: unset fields still write nothing, the IDs are
    // present and the tests are still listed.
    EXPECT_EQ(Value(element, "MAC_ADDR"), "");
    EXPECT_EQ(Value(element, "VenID"), "14E4");
    EXPECT_FALSE(element.FindChildren("test").empty());
  }
}

TEST_F(NetworkDeviceTest, ShortOrUnreadableRootPortConfigLeavesOutTheLinkAndSaysWhy) {
  EnterFactory();
  SetPciSummaryDocument(XmlObject(kBroadcomSummary));
  // The config path written by MakeRootPort, which each round shortens or replaces.
  const fs::path config = dir_.path() / "root/sys/bus/pci/devices/0000:00:1c.0/config";
  // Unprivileged readers get the first 64 bytes of a config file; a directory cannot be read.
  for (const bool shortFile : {true, false}) {
    SCOPED_TRACE(shortFile);
    MakeRootPort(0x8086, 0x1041);
    if (shortFile) {
      // At 64 bytes the file ends before the link status at 0xA2; in the other case a directory
      // stands where the file should be.
      fs::resize_file(config, 64);
    } else {
      fs::remove(config);
      fs::create_directory(config);
    }
    ResetHardwareAccessForTesting();
    SetDebugEnabled(true);
    ::testing::internal::CaptureStderr();
    NetworkDevice device = Broadcom();
    XmlObject element;
    EXPECT_NO_THROW(element = Describe(device));
    const std::string log = ::testing::internal::GetCapturedStderr();
    SetDebugEnabled(false);
    EXPECT_EQ(element.GetAttribute("caption"), "Network Controller 2, Slot 0");
    EXPECT_EQ(Value(element, "NegotiatedLinkSpeed"), "");
    EXPECT_EQ(Value(element, "AdapterType"), "Copper");
    // With debug output on, the reason the link was left out must appear in the log.
    EXPECT_NE(log.find("Root port of eth1 unreadable: no PCI Express link\n"), std::string::npos)
        << log;
    // Removing the path, whether file or directory, lets the next round's MakeRootPort write a
    // fresh file.
    fs::remove_all(config);
  }
}

TEST_F(NetworkDeviceTest, AdapterTypeFromBoardListAndDescription) {
  // The cases pin three rules. A board-list PhyType of exactly "Fiber" gives "Fibre" in any mode
  // and outranks the description. "Switch" in the description, matched case-sensitively, gives
  // "Switch" only in factory mode. Anything else gives "Copper", including a lowercase "fiber".
  const struct {
    bool factory;
    const char* phyType;  // nullptr: the board is not listed
    const char* description;
    const char* expected;
  } cases[] = {
      {true, nullptr, "Dual Port Switch Adapter", "Switch"},
      {false, nullptr, "Dual Port Switch Adapter", "Copper"},
      {true, nullptr, "Dual Port switch Adapter", "Copper"},
      {true, "Fiber", "Dual Port Switch Adapter", "Fibre"},
      {false, "Fiber", "Gigabit Adapter", "Fibre"},
      {true, "fiber", "Gigabit Adapter", "Copper"},
      {true, "Copper", "Dual Port Switch Adapter", "Switch"},
  };
  for (const auto& c : cases) {
    // Both files are removed and rewritten each round, and their cached readings reset, so no case
    // sees the previous one's mode or board list.
    fs::remove(dir_.path() / "diagconfig.xml");
    if (c.factory) dir_.Write("diagconfig.xml", "<diagconfig><factory/></diagconfig>");
    ResetRunModeConfiguration();
    fs::remove(dir_.path() / "allboards.xml");
    if (c.phyType != nullptr) {
      // The board id is vendor, device, subvendor and subsystem IDs run together, matching the IDs
      // set on the device below.
      dir_.Write("allboards.xml", std::string("<SSBoardList><PCI><dev id='8086105E8086115E'>"
                                              "<name>Board</name><PhyType>") +
                                      c.phyType + "</PhyType></dev></PCI></SSBoardList>");
    }
    ResetBoardListsForTesting();
    NetworkDevice device("eth0");
    device.setDescription(c.description);
    device.setVendorId("8086");
    device.setDeviceId("105E");
    device.setSubVendorId("8086");
    device.setSubsystemId("115E");
    EXPECT_EQ(Value(Describe(device), "AdapterType"), c.expected)
        << c.factory << " " << (c.phyType ? c.phyType : "-") << " " << c.description;
  }
}

TEST_F(NetworkDeviceTest, FirmwareHookFillsRevisionsInFactoryModeOnly) {
  // The hook is process-wide; it runs only for a non-catalog description in factory mode, and it
  // is cleared at the end so later tests do not call it.
  SetBroadcomFirmwareInfoHook(
      [](NetworkDevice& device) { device.setFirmwareRevision("bc 5.0.6"); });
  NetworkDevice online = Broadcom();
  EXPECT_EQ(Value(Describe(online), "FWRev"), "");
  EnterFactory();
  NetworkDevice catalog = Broadcom();
  EXPECT_EQ(Value(Describe(catalog, true), "FWRev"), "");
  NetworkDevice factory = Broadcom();
  EXPECT_EQ(Value(Describe(factory), "FWRev"), "bc 5.0.6");
  SetBroadcomFirmwareInfoHook(nullptr);
}

TEST_F(NetworkDeviceTest, SavedFormKeepsEveryPersistedFieldInItsOrder) {
  NetworkDevice device("eth4");
  device.setCaption("Network Controller 5");
  device.setDescription("Intel 82571EB");
  FillEveryField(device);

  // Saves the device with every field filled, so each saved value shows which field it came from.
  std::ostringstream bytes;
  {
    optstream out(bytes);
    out.WriteObject(&device);
  }
  // The tail of the saved form: the text fields in their saved order, then the link flag.
  std::string tail;
  // Each saved text is a four-byte little-endian length followed by the characters, so "f5"
  // becomes 02 00 00 00 'f' '5'; writing the length as one byte plus three zeros holds because
  // every length is under 256.
  auto text = [&tail](int number) {
    const std::string value = "f" + std::to_string(number);
    tail += static_cast<char>(value.size());
    tail += std::string(3, '\0') + value;
  };
  // The saved order is fields 1 to 5, 8 to 27, 70 to 72, then 28 to 67; numbers 6 and 7 (PXE and
  // ASF revisions) are not saved.
  for (int n : {1, 2, 3, 4, 5}) text(n);
  for (int n = 8; n <= 27; ++n) text(n);
  for (int n : {70, 71, 72}) text(n);
  for (int n = 28; n <= 67; ++n) text(n);
  // The link flag is saved as one byte after the texts.
  tail += '\x01';
  const std::string saved = bytes.str();
  ASSERT_GE(saved.size(), tail.size());
  // Only the tail is compared, since the head holds the class name, the device name and other
  // framing.
  EXPECT_EQ(saved.substr(saved.size() - tail.size()), tail);

  std::istringstream in(saved);
  iptstream reader(in);
  std::unique_ptr<Persistent> object = reader.ReadObject();
  // The reader must consume exactly what was written.
  EXPECT_TRUE(reader.AtEnd());
  auto* restored = dynamic_cast<NetworkDevice*>(object.get());
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->name(), "eth4");
  EXPECT_EQ(restored->caption(), "Network Controller 5");
  EXPECT_EQ(restored->description(), "Intel 82571EB");
  EXPECT_TRUE(restored->linkActive());
  // The discovered flag is not saved, so it comes back false even though it was set.
  EXPECT_FALSE(restored->discovered());  // not saved
  for (size_t i = 0; i < kNetFieldCount; ++i) {
    const NetField which = static_cast<NetField>(i);
    // The PXE and ASF revisions, the only fields left out of the saved form, come back empty;
    // every other field comes back equal.
    const bool unsaved = which == NetField::kPxeRevision || which == NetField::kAsfRevision;
    EXPECT_EQ(restored->field(which), unsaved ? "" : device.field(which)) << FieldNumber(i);
  }
}

TEST_F(NetworkDeviceTest, CloneAndAssignCopyEveryField) {
  NetworkDevice device("eth5");
  FillEveryField(device);
  // Clone gives a full copy whose Assign then overwrites every field of another device, including
  // its name.
  std::unique_ptr<Persistent> copy = device.Clone();
  auto* clone = dynamic_cast<NetworkDevice*>(copy.get());
  ASSERT_NE(clone, nullptr);
  NetworkDevice target("eth9");
  EXPECT_EQ(target.Assign(*clone), &target);
  EXPECT_EQ(target.name(), "eth5");
  for (size_t i = 0; i < kNetFieldCount; ++i) {
    EXPECT_EQ(target.field(static_cast<NetField>(i)), device.field(static_cast<NetField>(i)));
  }
  EXPECT_TRUE(target.linkActive());
  EXPECT_STREQ(target.ClassName(), "NetworkDevice");
  EXPECT_EQ(target.deviceClass(), "networkDevice");
  // Assigning from an object of another class fails with nullptr.
  EXPECT_EQ(target.Assign(XmlObject()), nullptr);
}

}  // namespace
}  // namespace lanprobe
