// Factory-mode identification through the exports on trees that real kernels write: snapshots
// of three virtual machines' sysfs (a virtio-net alone; QEMU's q35 with e1000e in the slots of
// root ports and a virtio-net; q35 with nine drivers behind a bridge, a switch and on USB),
// and the q35 one with one odd value at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "abi/component_fixture.h"

namespace lanprobe::testing {
namespace {

namespace fs = std::filesystem;

class RealKernelDiscoveryTest : public ComponentFixture {
 public:
  fs::path At(const std::string& relative) const { return machine_.path() / relative; }
  void Write(const std::string& relative, const std::string& content) const {
    std::ofstream(At(relative), std::ios::binary | std::ios::trunc) << content;
  }
  void RenameSlot(const std::string& from, const std::string& to) const {
    fs::rename(At(kSlots + from), At(kSlots + to));
  }

 protected:
  static constexpr const char* kSlots = "sys/bus/pci/slots/";

  // A copy of the fixture `name`, in factory mode, with the debug log on.
  void UseMachine(const std::string& name) {
    fs::copy(std::string(LANPROBE_FIXTURES_DIR) + "/" + name, machine_.path(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    workDir_.Write("diagconfig.xml", "<diagconfig><factory/></diagconfig>");
  }
  // Identifies the machine with a fresh component; the debug log lands in `debugLog_`.
  std::string IdentifyInFactoryMode() {
    Reload();
    Start("<init component='lanprobe.so' debugEnabled='1'/>");
    ::testing::internal::CaptureStderr();
    const std::string reply = library().Execute("<id/>");
    debugLog_ = ::testing::internal::GetCapturedStderr();
    return reply;
  }
  ScopedTempDir machine_;
  ScopedEnv sysroot_{"LANPROBE_SYSROOT", machine_.path().c_str()};
  std::string debugLog_;
};

// The device element that holds `mac`, or "" when no device does.
std::string DeviceWithMac(const std::string& reply, const std::string& mac) {
  const size_t at = reply.find("value=\"" + mac + "\"");
  if (at == std::string::npos) return "";
  const size_t start = reply.rfind("<device ", at);
  return reply.substr(start, reply.find("</device>", at) - start);
}

std::string Attribute(const std::string& element, const std::string& name) {
  const size_t at = element.find(" " + name + "=\"");
  if (at == std::string::npos) return "(absent)";
  const size_t value = at + name.size() + 3;
  return element.substr(value, element.find('"', value) - value);
}

std::string PropertyValue(const std::string& element, const std::string& name) {
  const size_t at = element.find("name=\"" + name + "\"");
  if (at == std::string::npos) return "(absent)";
  const size_t value = element.find("value=\"", at) + 7;
  return element.substr(value, element.find('"', value) - value);
}

TEST_F(RealKernelDiscoveryTest, SnapshotOfAVirtualMachineWithVirtioNet) {
  UseMachine("vm-virtio-net");
  const std::string reply = IdentifyInFactoryMode();
  ASSERT_EQ(reply.rfind("<idResult>", 0), 0u) << reply;
  const std::string adapter = DeviceWithMac(reply, "02-FC-00-00-00-01");
  ASSERT_FALSE(adapter.empty()) << reply;
  EXPECT_EQ(Attribute(adapter, "name"), "eth0");
  EXPECT_EQ(Attribute(adapter, "caption"), "Network Controller 1");
  EXPECT_EQ(PropertyValue(adapter, "VenID"), "1AF4");
  EXPECT_EQ(PropertyValue(adapter, "DevID"), "1041");
  EXPECT_EQ(PropertyValue(adapter, "Dev"), "3");
  EXPECT_EQ(PropertyValue(adapter, "Slot"), "(absent)");
  // lo and the two ifb devices have no PCI function.
  EXPECT_EQ(reply.find("name=\"eth1\""), std::string::npos) << reply;
}

// Every `<property .../>` of a device element, in order.
std::vector<std::string> Properties(const std::string& element) {
  std::vector<std::string> properties;
  for (size_t at = element.find("<property "); at != std::string::npos;
       at = element.find("<property ", at + 1)) {
    properties.push_back(element.substr(at, element.find("/>", at) + 2 - at));
  }
  return properties;
}

std::vector<std::string> DevicesIn(const std::string& reply) {
  std::vector<std::string> devices;
  for (size_t at = reply.find("<device "); at != std::string::npos;
       at = reply.find("<device ", at + 1)) {
    devices.push_back(reply.substr(at, reply.find("</device>", at) - at));
  }
  return devices;
}

// A snapshot's copy holds what `lanprobe --factory id --xml` printed in the guest when the
// snapshot was taken; the tree alone must give the same devices with the same properties in
// the same order. Descriptions are left out: they come from this machine's pci.ids.
void ExpectIdentifiesAsTheGuestDid(const std::string& reply, const std::string& guest,
                                   size_t adapters) {
  const std::vector<std::string> guestDevices = DevicesIn(guest);
  ASSERT_EQ(guestDevices.size(), adapters) << guest;
  ASSERT_EQ(reply.rfind("<idResult>", 0), 0u) << reply;
  EXPECT_EQ(DevicesIn(reply).size(), guestDevices.size()) << reply;
  for (const std::string& expected : guestDevices) {
    const std::string mac = PropertyValue(expected, "MAC_ADDR");
    SCOPED_TRACE(mac);
    const std::string adapter = DeviceWithMac(reply, mac);
    ASSERT_FALSE(adapter.empty()) << reply;
    for (const char* attribute : {"name", "class", "caption", "category", "diagnosable"}) {
      EXPECT_EQ(Attribute(adapter, attribute), Attribute(expected, attribute)) << attribute;
    }
    EXPECT_EQ(Properties(adapter), Properties(expected));
  }
}

TEST_F(RealKernelDiscoveryTest, SnapshotOfQ35IdentifiesAsTheGuestDid) {
  UseMachine("q35-e1000e");
  std::ifstream printed(At("id-factory.xml"), std::ios::binary);
  const std::string guest{std::istreambuf_iterator<char>(printed), {}};
  ExpectIdentifiesAsTheGuestDid(IdentifyInFactoryMode(), guest, 3);
}

// Nine drivers on one machine: on the root bus, behind a PCI bridge whose hot-plug controller
// names 32 slots, behind a PCI Express switch (slots "0-2", "0-3" and one port without), and a
// USB adapter that is left out.
TEST_F(RealKernelDiscoveryTest, SnapshotOfTheWideMachineIdentifiesAsTheGuestDid) {
  UseMachine("q35-wide");
  std::ifstream printed(At("id-factory.xml"), std::ios::binary);
  const std::string guest{std::istreambuf_iterator<char>(printed), {}};
  ExpectIdentifiesAsTheGuestDid(IdentifyInFactoryMode(), guest, 9);
}

// The q35 machine's three adapters, in the order of the expectations below: two e1000e in the
// slots of Intel root ports, and a virtio-net on the root bus with no slot.
struct Adapter {
  const char* mac;
  const char* vendor;
  const char* device;
  const char* subVendor;
  const char* subDevice;
};
constexpr Adapter kAdapters[] = {
    {"52-54-00-12-34-01", "8086", "10D3", "8086", "0000"},  // eth0, 0000:01:00.0, slot "0"
    {"52-54-00-12-34-02", "8086", "10D3", "8086", "0000"},  // eth1, 0000:02:00.0, slot "0-2"
    {"52-54-00-12-34-03", "1AF4", "1000", "1AF4", "0001"},  // eth2, 0000:00:03.0
};

// What one adapter should show: its caption, or nullptr when it should not be listed, and its
// negotiated link speed ("(absent)" for none).
struct Expected {
  const char* caption;
  const char* linkSpeed;
};

struct OddValue {
  const char* what;
  std::function<void(RealKernelDiscoveryTest&)> change;
  Expected adapters[std::size(kAdapters)];
  const char* debugLine;  // a line the debug log must hold, or nullptr
};

constexpr const char* kPort0 = "sys/devices/pci0000:00/0000:00:1c.0";
constexpr const char* kNic0 = "sys/devices/pci0000:00/0000:00:1c.0/0000:01:00.0";
constexpr const char* kNic1 = "sys/devices/pci0000:00/0000:00:1c.1/0000:02:00.0";
constexpr const char* kVirtioNet = "sys/devices/pci0000:00/0000:00:03.0";
constexpr const char* kSlotFiles = "sys/bus/pci/slots/";

TEST_F(RealKernelDiscoveryTest, FactoryIdentificationLeavesOutOnlyWhatDependsOnTheOddValue) {
  using T = RealKernelDiscoveryTest;
  // As the guest itself identified the machine: captions are numbered in PCI order, so the
  // virtio-net on bus 0 is the first.
  const Expected slot0Link{"Network Controller 2, Slot 0", "2.5Gbits"};
  const Expected slot02{"Network Controller 3, Slot 0-2", "(absent)"};
  const Expected virtio{"Network Controller 1", "(absent)"};
  const std::vector<OddValue> cases = {
      {"as snapshotted: slots 0 and 0-2, the virtio-net without a slot",
       [](T&) {},
       {slot0Link, slot02, virtio},
       "Slot [0-2] of eth1 is not a number: no PCI Express link\n"},
      {"slot names swapped: slot 0 behind the second root port",
       [](T& t) {
         t.RenameSlot("0", "swap");
         t.RenameSlot("0-2", "0");
         t.RenameSlot("swap", "0-2");
       },
       {{"Network Controller 2, Slot 0-2", "(absent)"},
        {"Network Controller 3, Slot 0", "2.5Gbits"},
        virtio},
       nullptr},
      {"free-text slot name",
       [](T& t) { t.RenameSlot("0-2", "PCIe Slot 1"); },
       {slot0Link, {"Network Controller 3, Slot PCIe Slot 1", "(absent)"}, virtio},
       nullptr},
      {"slot 0 renamed to text",
       [](T& t) { t.RenameSlot("0", "Slot 0"); },
       {{"Network Controller 2, Slot Slot 0", "(absent)"}, slot02, virtio},
       "Slot [Slot 0] of eth0 is not a number: no PCI Express link\n"},
      {"huge slot number",
       [](T& t) { t.RenameSlot("0-2", "99999999999999999999"); },
       {slot0Link, {"Network Controller 3, Slot 99999999999999999999", "(absent)"}, virtio},
       nullptr},
      {"slot number 256 is not slot 0",
       [](T& t) { t.RenameSlot("0-2", "256"); },
       {slot0Link, {"Network Controller 3, Slot 256", "(absent)"}, virtio},
       nullptr},
      {"blank slot name",
       [](T& t) { t.RenameSlot("0", " "); },
       {{"Network Controller 2", "(absent)"}, slot02, virtio},
       nullptr},
      {"empty slot address",
       [](T& t) { t.Write(kSlotFiles + std::string("0/address"), ""); },
       {{"Network Controller 2", "(absent)"}, slot02, virtio},
       nullptr},
      {"odd slot address",
       [](T& t) { t.Write(kSlotFiles + std::string("0-2/address"), "0000:02:00 and more\n"); },
       {slot0Link, {"Network Controller 3", "(absent)"}, virtio},
       nullptr},
      {"slot that holds a whole bus",
       [](T& t) { t.Write(kSlotFiles + std::string("0/address"), "0000:01\n"); },
       {slot0Link, slot02, virtio},
       nullptr},
      {"root port config readable in its first 64 bytes only",
       [](T& t) { fs::resize_file(t.At(kPort0 + std::string("/config")), 64); },
       {{"Network Controller 2, Slot 0", "(absent)"}, slot02, virtio},
       "Root port of eth0 unreadable: no PCI Express link\n"},
      {"root port config unreadable",
       [](T& t) {
         fs::remove(t.At(kPort0 + std::string("/config")));
         fs::create_directory(t.At(kPort0 + std::string("/config")));
       },
       {{"Network Controller 2, Slot 0", "(absent)"}, slot02, virtio},
       "Root port of eth0 unreadable: no PCI Express link\n"},
      {"no revision file, as older kernels write none",
       [](T& t) { fs::remove(t.At(kNic0 + std::string("/revision"))); },
       {slot0Link, slot02, virtio},
       "eth0: PCI ids of 0000:01:00.0 unreadable in sysfs, completed from its configuration "
       "header\n"},
      {"empty vendor file and odd subsystem vendor",
       [](T& t) {
         t.Write(kNic1 + std::string("/vendor"), "");
         t.Write(kNic1 + std::string("/subsystem_vendor"), "0xZZZZ\n");
       },
       {slot0Link, slot02, virtio},
       nullptr},
      {"adapter configs unreadable, the link comes from the root port's",
       [](T& t) {
         fs::remove(t.At(kNic0 + std::string("/config")));
         fs::remove(t.At(kVirtioNet + std::string("/config")));
       },
       {slot0Link, slot02, virtio},
       nullptr},
      {"speed and carrier not numbers, ifindex missing",
       [](T& t) {
         t.Write(kNic1 + std::string("/net/eth1/speed"), "fast\n");
         t.Write(kNic1 + std::string("/net/eth1/carrier"), "");
         fs::remove(t.At(kNic1 + std::string("/net/eth1/ifindex")));
       },
       {slot0Link, slot02, virtio},
       nullptr},
      {"device link that leads nowhere",
       [](T& t) {
         const fs::path link = t.At(kVirtioNet + std::string("/virtio2/net/eth2/device"));
         fs::remove(link);
         fs::create_symlink("../../../virtio7", link);
       },
       {{"Network Controller 1, Slot 0", "2.5Gbits"},
        {"Network Controller 2, Slot 0-2", "(absent)"},
        {nullptr, nullptr}},
       "eth2: device link leads nowhere, not listed\n"},
      {"address unreadable",
       [](T& t) { fs::remove(t.At(kNic0 + std::string("/net/eth0/address"))); },
       {{nullptr, nullptr}, {"Network Controller 2, Slot 0-2", "(absent)"}, virtio},
       "eth0: MAC NOT FOUND (address unreadable or not six bytes), not listed\n"},
  };
  for (const OddValue& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(machine_.path());
    fs::create_directory(machine_.path());
    UseMachine("q35-e1000e");
    c.change(*this);
    const std::string reply = IdentifyInFactoryMode();
    if (reply.rfind("<idResult>", 0) != 0) {
      ADD_FAILURE() << reply;
      continue;
    }
    for (size_t i = 0; i < std::size(kAdapters); ++i) {
      const Adapter& expected = kAdapters[i];
      SCOPED_TRACE(expected.mac);
      const std::string adapter = DeviceWithMac(reply, expected.mac);
      if (c.adapters[i].caption == nullptr) {
        EXPECT_TRUE(adapter.empty()) << adapter;
        continue;
      }
      if (adapter.empty()) {
        ADD_FAILURE() << "not listed\n" << reply;
        continue;
      }
      EXPECT_EQ(Attribute(adapter, "caption"), c.adapters[i].caption);
      EXPECT_EQ(PropertyValue(adapter, "NegotiatedLinkSpeed"), c.adapters[i].linkSpeed);
      EXPECT_EQ(PropertyValue(adapter, "NegotiatedLinkWidth"),
                std::string(c.adapters[i].linkSpeed) == "(absent)" ? "(absent)" : "x1");
      // The identity survives every case.
      EXPECT_EQ(PropertyValue(adapter, "VenID"), expected.vendor);
      EXPECT_EQ(PropertyValue(adapter, "DevID"), expected.device);
      EXPECT_EQ(PropertyValue(adapter, "SubVenID"), expected.subVendor);
      EXPECT_EQ(PropertyValue(adapter, "SubDevID"), expected.subDevice);
    }
    if (c.debugLine != nullptr) {
      EXPECT_NE(debugLog_.find(c.debugLine), std::string::npos) << debugLog_;
    }
  }
}

}  // namespace
}  // namespace lanprobe::testing
