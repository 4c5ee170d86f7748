// Factory-mode identification through the exports on trees that real kernels write: a
// snapshot of a virtual machine's sysfs, QEMU's q35 machine with hot-plug slots, and that
// machine with one odd value at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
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

// The three e1000e of the q35 machine, by MAC: the caption it should have, or nullptr when it
// should not be listed, and its negotiated link speed ("(absent)" for none).
struct Expected {
  const char* caption;
  const char* linkSpeed;
};

struct OddValue {
  const char* what;
  std::function<void(RealKernelDiscoveryTest&)> change;
  Expected adapters[3];
  const char* debugLine;  // a line the debug log must hold, or nullptr
};

constexpr const char* kMacs[] = {"52-54-00-12-34-01", "52-54-00-12-34-02", "52-54-00-12-34-03"};
constexpr const char* kPort0 = "sys/devices/pci0000:00/0000:00:1c.0";
constexpr const char* kNic0 = "sys/devices/pci0000:00/0000:00:1c.0/0000:01:00.0";
constexpr const char* kNic1 = "sys/devices/pci0000:00/0000:00:1c.1/0000:02:00.0";
constexpr const char* kNic2 = "sys/devices/pci0000:00/0000:00:1c.2/0000:03:00.0";
constexpr const char* kSlotFiles = "sys/bus/pci/slots/";

TEST_F(RealKernelDiscoveryTest, FactoryIdentificationLeavesOutOnlyWhatDependsOnTheOddValue) {
  using T = RealKernelDiscoveryTest;
  const Expected slot0Link{"Network Controller 1, Slot 0", "2.5Gbits"};
  const Expected slot1{"Network Controller 2, Slot 1", "(absent)"};
  const Expected slot11{"Network Controller 3, Slot 1-1", "(absent)"};
  const std::vector<OddValue> cases = {
      {"as the kernel wrote it: slot names 0, 1 and the duplicate 1-1",
       [](T&) {},
       {slot0Link, slot1, slot11},
       nullptr},
      {"free-text slot name",
       [](T& t) { t.RenameSlot("1-1", "PCIe Slot 1"); },
       {slot0Link, slot1, {"Network Controller 3, Slot PCIe Slot 1", "(absent)"}},
       nullptr},
      {"slot 0 renamed to text",
       [](T& t) { t.RenameSlot("0", "Slot 0"); },
       {{"Network Controller 1, Slot Slot 0", "(absent)"}, slot1, slot11},
       "Slot [Slot 0] of eth0 is not a number: no PCI Express link\n"},
      {"huge slot number",
       [](T& t) { t.RenameSlot("1", "99999999999999999999"); },
       {slot0Link, {"Network Controller 2, Slot 99999999999999999999", "(absent)"}, slot11},
       nullptr},
      {"slot number 256 is not slot 0",
       [](T& t) { t.RenameSlot("1", "256"); },
       {slot0Link, {"Network Controller 2, Slot 256", "(absent)"}, slot11},
       nullptr},
      {"blank slot name",
       [](T& t) { t.RenameSlot("0", " "); },
       {{"Network Controller 1", "(absent)"}, slot1, slot11},
       nullptr},
      {"empty slot address",
       [](T& t) { t.Write(kSlotFiles + std::string("0/address"), ""); },
       {{"Network Controller 1", "(absent)"}, slot1, slot11},
       nullptr},
      {"odd slot address",
       [](T& t) { t.Write(kSlotFiles + std::string("1/address"), "0000:02:00 and more\n"); },
       {slot0Link, {"Network Controller 2", "(absent)"}, slot11},
       nullptr},
      {"slot that holds a whole bus",
       [](T& t) { t.Write(kSlotFiles + std::string("0/address"), "0000:01\n"); },
       {slot0Link, slot1, slot11},
       nullptr},
      {"root port config readable in its first 64 bytes only",
       [](T& t) { fs::resize_file(t.At(kPort0 + std::string("/config")), 64); },
       {{"Network Controller 1, Slot 0", "(absent)"}, slot1, slot11},
       "Root port of eth0 unreadable: no PCI Express link\n"},
      {"root port config unreadable",
       [](T& t) {
         fs::remove(t.At(kPort0 + std::string("/config")));
         fs::create_directory(t.At(kPort0 + std::string("/config")));
       },
       {{"Network Controller 1, Slot 0", "(absent)"}, slot1, slot11},
       "Root port of eth0 unreadable: no PCI Express link\n"},
      {"no revision file, as older kernels write none",
       [](T& t) { fs::remove(t.At(kNic0 + std::string("/revision"))); },
       {slot0Link, slot1, slot11},
       "enp1s0: PCI ids of 0000:01:00.0 unreadable in sysfs, completed from its configuration "
       "header\n"},
      {"empty vendor file and odd subsystem vendor",
       [](T& t) {
         t.Write(kNic1 + std::string("/vendor"), "");
         t.Write(kNic1 + std::string("/subsystem_vendor"), "0xZZZZ\n");
       },
       {slot0Link, slot1, slot11},
       nullptr},
      {"adapter config unreadable",
       [](T& t) { fs::remove(t.At(kNic2 + std::string("/config"))); },
       {slot0Link, slot1, slot11},
       nullptr},
      {"speed and carrier not numbers, ifindex missing",
       [](T& t) {
         t.Write(kNic1 + std::string("/net/enp2s0/speed"), "fast\n");
         t.Write(kNic1 + std::string("/net/enp2s0/carrier"), "");
         fs::remove(t.At(kNic1 + std::string("/net/enp2s0/ifindex")));
       },
       {slot0Link, slot1, slot11},
       nullptr},
      {"device link that leads nowhere",
       [](T& t) {
         const fs::path link = t.At(kNic2 + std::string("/net/enp3s0/device"));
         fs::remove(link);
         fs::create_symlink("../../../0000:03:00.7", link);
       },
       {slot0Link, slot1, {nullptr, nullptr}},
       "enp3s0: device link leads nowhere, not listed\n"},
      {"address unreadable",
       [](T& t) { fs::remove(t.At(kNic0 + std::string("/net/enp1s0/address"))); },
       {{nullptr, nullptr},
        {"Network Controller 1, Slot 1", "(absent)"},
        {"Network Controller 2, Slot 1-1", "(absent)"}},
       "enp1s0: MAC NOT FOUND (address unreadable or not six bytes), not listed\n"},
  };
  for (const OddValue& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(machine_.path());
    fs::create_directory(machine_.path());
    UseMachine("q35-hotplug");
    c.change(*this);
    const std::string reply = IdentifyInFactoryMode();
    if (reply.rfind("<idResult>", 0) != 0) {
      ADD_FAILURE() << reply;
      continue;
    }
    for (size_t i = 0; i < std::size(kMacs); ++i) {
      SCOPED_TRACE(kMacs[i]);
      const std::string adapter = DeviceWithMac(reply, kMacs[i]);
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
      if (std::string(c.adapters[i].linkSpeed) != "(absent)") {
        EXPECT_EQ(PropertyValue(adapter, "NegotiatedLinkWidth"), "x1");
      }
      // The identity survives every case.
      EXPECT_EQ(PropertyValue(adapter, "VenID"), "8086");
      EXPECT_EQ(PropertyValue(adapter, "DevID"), "10D3");
      EXPECT_EQ(PropertyValue(adapter, "SubVenID"), "8086");
      EXPECT_EQ(PropertyValue(adapter, "SubDevID"), "0000");
    }
    if (c.debugLine != nullptr) {
      EXPECT_NE(debugLog_.find(c.debugLine), std::string::npos) << debugLog_;
    }
  }
}

}  // namespace
}  // namespace lanprobe::testing
