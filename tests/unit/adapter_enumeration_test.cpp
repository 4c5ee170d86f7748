// Adapter enumeration from sysfs snapshots: which interfaces are adapters, in which order,
// and what is known about each.
#include "tc/network/adapter_enumeration.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/debug_log.h"
#include "common/sysroot.h"
#include "support/scoped_temp_dir.h"
#include "tc/network/pci_device_name.h"

namespace lanprobe {
namespace {

namespace fs = std::filesystem;

// A snapshot sysroot with six adapters. The build supplies its location through
// LANPROBE_FIXTURES_DIR.
const std::string kSeveral = std::string(LANPROBE_FIXTURES_DIR) + "/several";

// Every test in this fixture reads the snapshot. TearDown clears the override so later tests are
// not left pointing at it.
class AdapterEnumerationTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSysrootForTesting(kSeveral); }
  void TearDown() override { SetSysrootForTesting(""); }
};

// Reduces records to interface names so that order checks read as plain lists.
std::vector<std::string> Names(const std::vector<AdapterRecord>& adapters) {
  std::vector<std::string> names;
  for (const AdapterRecord& adapter : adapters) names.push_back(adapter.interfaceName);
  return names;
}

TEST_F(AdapterEnumerationTest, ListsExactlyThePciBackedInterfacesInIfindexOrder) {
  // ens5 has ifindex 3, so it comes before enp1s0 although it sorts after it by name.
  EXPECT_EQ(Names(EnumerateAdapters()),
            (std::vector<std::string>{"eno1", "ens5", "enp1s0", "enp2s0", "enp3s0f0", "enp3s0f1"}));
}

// The fields mirror AdapterRecord. MACs are dash-separated uppercase hex, speed is in Mbps and is
// 0 where the link is down or unknown, and an empty dhcpServer means the snapshot has none.
TEST_F(AdapterEnumerationTest, DescribesEachAdapter) {
  struct Expected {
    const char* name;
    const char* mac;
    bool link;
    uint32_t speed;
    const char* pciAddress;
    int bus, device, function;
    const char* hardwareId;
    const char* dhcpServer;
  };
  // Rows are compared by index, so they must follow the same ifindex order as the listing test.
  const Expected expected[] = {
      {"eno1", "3C-97-0E-11-22-33", true, 1000, "0000:00:19.0", 0, 25, 0,
       "PCI\\VEN_8086&DEV_1502&SUBSYS_21F317AA&REV_04", "192.168.10.1"},
      // virtio-net: identity and location of the virtio-pci function it sits on.
      {"ens5", "52-54-00-12-34-05", true, 0, "0000:00:05.0", 0, 5, 0,
       "PCI\\VEN_1AF4&DEV_1000&SUBSYS_00011AF4&REV_00", ""},
      {"enp1s0", "00-02-C9-12-34-56", true, 10000, "0000:01:00.0", 1, 0, 0,
       "PCI\\VEN_15B3&DEV_1003&SUBSYS_005515B3&REV_00", "10.1.0.1"},
      {"enp2s0", "00-10-18-AB-CD-EF", false, 0, "0000:02:00.0", 2, 0, 0,
       "PCI\\VEN_14E4&DEV_1659&SUBSYS_12345678&REV_21", ""},
      {"enp3s0f0", "00-15-17-AA-00-00", true, 1000, "0000:03:00.0", 3, 0, 0,
       "PCI\\VEN_8086&DEV_105E&SUBSYS_115E8086&REV_06", "10.3.0.254"},
      {"enp3s0f1", "00-15-17-AA-00-01", false, 0, "0000:03:00.1", 3, 0, 1,
       "PCI\\VEN_8086&DEV_105E&SUBSYS_115E8086&REV_06", "10.3.1.1"},
  };
  const std::vector<AdapterRecord> adapters = EnumerateAdapters();
  // ASSERT stops the test before the loop could index past the end of either array.
  ASSERT_EQ(adapters.size(), std::size(expected));
  for (size_t i = 0; i < adapters.size(); ++i) {
    const AdapterRecord& got = adapters[i];
    const Expected& want = expected[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.interfaceName, want.name);
    EXPECT_EQ(got.macAddress, want.mac);
    EXPECT_EQ(got.linkActive, want.link);
    EXPECT_EQ(got.linkSpeedMbps, want.speed);
    EXPECT_EQ(got.pciAddress, want.pciAddress);
    EXPECT_EQ(got.bus, want.bus);
    EXPECT_EQ(got.device, want.device);
    EXPECT_EQ(got.function, want.function);
    EXPECT_EQ(got.hardwareId, want.hardwareId);
    EXPECT_EQ(got.dhcpServer, want.dhcpServer);
    // A snapshot has no live addresses.
    EXPECT_EQ(got.ipAddress, "");
    // devicePath is the class/net entry under the sysroot, not the device directory that entry
    // leads to.
    EXPECT_EQ(got.devicePath, kSeveral + "/sys/class/net/" + want.name);
  }
}

// Probes the name database with an id the device-name test relies on. If that lookup fails, the
// database is taken as missing and the test is skipped rather than failed.
bool HavePciIds() {
  return LookupPciDeviceName(0x1AF4, 0x1000) == "Virtio network device";
}

TEST_F(AdapterEnumerationTest, DeviceNamesComeFromPciIds) {
  if (!HavePciIds()) GTEST_SKIP() << "pci.ids is not installed";
  EXPECT_EQ(LookupPciDeviceName(0x14E4, 0x1659), "NetXtreme BCM5721 Gigabit Ethernet PCI Express");
  // Unknown ids give no name rather than a made-up one.
  EXPECT_EQ(LookupPciDeviceName(0x1AF4, 0xFFFE), "");
  // 0x10000 is wider than 16 bits, so it is not a vendor id and gets no name.
  EXPECT_EQ(LookupPciDeviceName(0x10000, 0x1000), "");
}

// All four readers take an interface name and read from the snapshot.
TEST_F(AdapterEnumerationTest, LinkAndSpeedQueries) {
  EXPECT_TRUE(ReadLinkActive("eno1"));
  EXPECT_FALSE(ReadLinkActive("enp2s0"));
  EXPECT_EQ(ReadLinkSpeed("enp1s0"), 10000u);
  EXPECT_EQ(ReadLinkSpeed("ens5"), 0u);  // -1: unknown
  EXPECT_EQ(ReadDhcpServer("eno1"), "192.168.10.1");
  // Names that are not interface names never reach a path.
  for (const char* bad :
       {"", "nosuch0", "../net/eno1", "eno1/..", ".", "..", "averyveryverylongname"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ReadLinkActive(bad));
    // Each reader gives its empty answer for a refused name: false, 0 or "".
    EXPECT_EQ(ReadLinkSpeed(bad), 0u);
    EXPECT_EQ(ReadDhcpServer(bad), "");
  }
}

// Neither a root that does not exist nor one without sys/ is an error. Both just give an empty
// list.
TEST_F(AdapterEnumerationTest, MissingSysrootGivesNoAdapters) {
  testing::ScopedTempDir dir;
  SetSysrootForTesting(dir.File("nothing-here"));
  EXPECT_TRUE(EnumerateAdapters().empty());
  SetSysrootForTesting(dir.path().string());  // a root without sys/
  EXPECT_TRUE(EnumerateAdapters().empty());
}

// Creates the parent directories first, so a file can be placed anywhere in the tree being built.
void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

// A PCI function with one interface; `deviceDir` is relative to sys/devices.
void AddInterface(const fs::path& root, const std::string& deviceDir, const std::string& name,
                  const char* address) {
  // Builds the sysfs layout: a real interface directory under the device, a `device` link back to
  // the function, and a class/net link to the interface. The links are relative so the tree stays
  // valid wherever the temporary directory lies.
  const fs::path device = root / "sys/devices" / deviceDir;
  const fs::path netDir = device / "net" / name;
  fs::create_directories(netDir);
  if (address != nullptr) WriteFile(netDir / "address", std::string(address) + "\n");
  WriteFile(netDir / "carrier", "1\n");
  // 4294967295 is -1 read as an unsigned 32-bit value. Tests that use this helper expect it to be
  // reported as speed 0.
  WriteFile(netDir / "speed", "4294967295\n");  // unknown, as older kernels write it
  fs::create_symlink(fs::relative(device, netDir), netDir / "device");
  fs::create_directories(root / "sys/class/net");
  fs::create_directory_symlink(fs::relative(netDir, root / "sys/class/net"),
                               root / "sys/class/net" / name);
}

// Writes lowercase hex ids. The hardware ID expected from them,
// PCI\VEN_8086&DEV_10D3&SUBSYS_A01F8086&REV_00, shows that the output is uppercase and puts the
// subsystem device before the subsystem vendor.
void AddPciIds(const fs::path& function) {
  WriteFile(function / "vendor", "0x8086\n");
  WriteFile(function / "device", "0x10d3\n");
  WriteFile(function / "subsystem_vendor", "0x8086\n");
  WriteFile(function / "subsystem_device", "0xa01f\n");
  WriteFile(function / "revision", "0x00\n");
}

// eth0 is a plain adapter, and ib0 has a 20-byte address rather than a 6-byte MAC. usb0 sits under
// a USB device, and eth1 has no address file and no id files at 00:05.0. Only eth0 is expected in
// the list.
TEST(AdapterEnumerationTree, LeavesOutUsbAndUnreadableAddresses) {
  testing::ScopedTempDir dir;
  const fs::path root = dir.path();
  AddPciIds(root / "sys/devices/pci0000:00/0000:00:03.0");
  AddPciIds(root / "sys/devices/pci0000:00/0000:00:04.0");
  AddPciIds(root / "sys/devices/pci0000:00/0000:00:14.0");
  AddInterface(root, "pci0000:00/0000:00:03.0", "eth0", "02:00:00:00:00:03");
  AddInterface(root, "pci0000:00/0000:00:04.0", "ib0",
               "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:12:34:57");
  AddInterface(root, "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0", "usb0", "02:00:00:00:00:14");
  AddInterface(root, "pci0000:00/0000:00:05.0", "eth1", nullptr);  // no address file
  fs::create_directories(root / "sys/bus/usb");
  // From the 1-1:1.0 directory, six `..` steps climb through 1-1, usb1, 0000:00:14.0, pci0000:00
  // and devices up to sys. The link then resolves to sys/bus/usb.
  fs::create_symlink("../../../../../../bus/usb",
                     root / "sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/subsystem");
  SetSysrootForTesting(root.string());
  // Debug output is captured around the enumeration alone. Debug and the sysroot are reset before
  // any ASSERT, so a failing check does not leave them set for later tests.
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  const std::vector<AdapterRecord> adapters = EnumerateAdapters();
  const std::string log = ::testing::internal::GetCapturedStderr();
  SetDebugEnabled(false);
  SetSysrootForTesting("");
  ASSERT_EQ(Names(adapters), std::vector<std::string>{"eth0"});
  // AddInterface wrote speed 4294967295, and here it reads as 0.
  EXPECT_EQ(adapters[0].linkSpeedMbps, 0u);
  EXPECT_EQ(adapters[0].hardwareId, "PCI\\VEN_8086&DEV_10D3&SUBSYS_A01F8086&REV_00");
  // The USB adapter is left out with a reason: it has no PCI identity to report.
  EXPECT_NE(log.find("usb0: not a PCI adapter (its device is on the usb bus), not listed\n"),
            std::string::npos)
      << log;
}

// The speed file is rewritten to 1000 on every pass. Only carrier "1" reports that speed, while
// carrier "0" and an empty carrier file both give 0.
TEST(AdapterEnumerationTree, NoSpeedWithoutALink) {
  testing::ScopedTempDir dir;
  const fs::path root = dir.path();
  AddInterface(root, "pci0000:00/0000:00:03.0", "eth0", "02:00:00:00:00:03");
  const fs::path netDir = root / "sys/devices/pci0000:00/0000:00:03.0/net/eth0";
  SetSysrootForTesting(root.string());
  // vmxnet3 with its cable out: carrier 0, and still its nominal speed.
  for (const auto& [carrier, want] : {std::pair{"1\n", 1000u}, {"0\n", 0u}, {"", 0u}}) {
    SCOPED_TRACE(carrier);
    WriteFile(netDir / "carrier", carrier);
    WriteFile(netDir / "speed", "1000\n");
    EXPECT_EQ(ReadLinkSpeed("eth0"), want);
  }
  SetSysrootForTesting("");
}

// An 82574L's configuration header as sysfs gives it to anyone: the first 64 bytes.
std::string Header82574(size_t size = 64) {
  // Starts from a fixed 64-byte image, then resizes it. Resizing to 0x20 drops the bytes written
  // at 0x2C to 0x2F, so a short read can be simulated.
  std::string bytes(64, '\0');
  bytes[0] = '\x86', bytes[1] = '\x80', bytes[2] = '\xD3', bytes[3] = '\x10';
  bytes[8] = '\x02';
  bytes[0x2C] = '\x86', bytes[0x2D] = '\x80', bytes[0x2E] = '\x1F', bytes[0x2F] = '\xA0';
  bytes.resize(size);
  return bytes;
}

// Ids whose sysfs file is missing or odd come from the configuration header; the adapter is
// listed whenever vendor, device and subsystem are known, with or without its revision.
TEST(AdapterEnumerationTree, OddIdFilesFallBackOnTheConfigurationHeader) {
  // `files` is applied after AddPciIds has written the full id set. Each pair overwrites a file,
  // or removes it when its content is nullptr.
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> files;  // replaced; nullptr content removes
    const char* config;                                      // nullptr: no config file
    size_t configSize;
    const char* hardwareId;
  };
  const char* const kFull = "PCI\\VEN_8086&DEV_10D3&SUBSYS_A01F8086&REV_00";
  // A bad vendor file (empty, not hex, or wider than 16 bits) still yields the full ID because the
  // header supplies the vendor. With no revision file and no config file, the ID has no REV part.
  // With all-ones config and no id files, the ID is empty but eth0 is still listed.
  const std::vector<Case> cases = {
      {"every file", {}, "header", 64, kFull},
      {"no revision file",
       {{"revision", nullptr}},
       "header",
       64,
       "PCI\\VEN_8086&DEV_10D3&SUBSYS_A01F8086&REV_02"},
      {"no revision, no config",
       {{"revision", nullptr}},
       nullptr,
       0,
       "PCI\\VEN_8086&DEV_10D3&SUBSYS_A01F8086"},
      {"empty vendor", {{"vendor", ""}}, "header", 64, kFull},
      {"vendor not a number", {{"vendor", "0xZZZZ\n"}}, "header", 64, kFull},
      {"vendor beyond 16 bits", {{"vendor", "0x18086\n"}}, "header", 64, kFull},
      {"no subsystem files",
       {{"subsystem_vendor", nullptr}, {"subsystem_device", nullptr}},
       "header",
       64,
       "PCI\\VEN_8086&DEV_10D3&SUBSYS_A01F8086&REV_00"},
      {"no subsystem files, short config",
       {{"subsystem_vendor", nullptr}, {"subsystem_device", nullptr}},
       "header",
       0x20,
       ""},
      {"no ids at all, config of a function that does not answer",
       {{"vendor", nullptr},
        {"device", nullptr},
        {"subsystem_vendor", nullptr},
        {"subsystem_device", nullptr},
        {"revision", nullptr}},
       "ones",
       64,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new directory, so files removed in one case do not carry over to the next.
    testing::ScopedTempDir dir;
    const fs::path root = dir.path();
    const fs::path function = root / "sys/devices/pci0000:00/0000:00:03.0";
    AddPciIds(function);
    for (const auto& [file, content] : c.files) {
      if (content == nullptr) {
        fs::remove(function / file);
      } else {
        WriteFile(function / file, content);
      }
    }
    if (c.config != nullptr) {
      // "ones" selects 64 bytes of 0xFF. Any other text selects the built header, cut to
      // configSize.
      std::string config =
          std::string(c.config) == "ones" ? std::string(64, '\xFF') : Header82574(c.configSize);
      // The stream writes every byte, NULs included, because the string is written with its full
      // size.
      std::ofstream(function / "config", std::ios::binary) << config;
    }
    // AddPciIds has already created the function directory, and create_directories accepts that it
    // exists.
    AddInterface(root, "pci0000:00/0000:00:03.0", "eth0", "02:00:00:00:00:03");
    SetSysrootForTesting(root.string());
    const std::vector<AdapterRecord> adapters = EnumerateAdapters();
    SetSysrootForTesting("");
    ASSERT_EQ(Names(adapters), std::vector<std::string>{"eth0"});
    EXPECT_EQ(adapters[0].hardwareId, c.hardwareId);
  }
}

// eth0 loses its vendor file and has no config file to fall back on. eth1's device link is
// replaced with one that points at a function that was never created.
TEST(AdapterEnumerationTree, ADanglingDeviceLinkLeavesOutThatInterfaceOnly) {
  testing::ScopedTempDir dir;
  const fs::path root = dir.path();
  AddPciIds(root / "sys/devices/pci0000:00/0000:00:03.0");
  AddPciIds(root / "sys/devices/pci0000:00/0000:00:04.0");
  AddInterface(root, "pci0000:00/0000:00:03.0", "eth0", "02:00:00:00:00:03");
  AddInterface(root, "pci0000:00/0000:00:04.0", "eth1", "02:00:00:00:00:04");
  fs::remove_all(root / "sys/devices/pci0000:00/0000:00:03.0/vendor");
  const fs::path link = root / "sys/devices/pci0000:00/0000:00:04.0/net/eth1/device";
  fs::remove(link);
  // From net/eth1, three `..` steps reach pci0000:00, where 0000:00:09.0 does not exist, so the
  // link dangles.
  fs::create_symlink("../../../0000:00:09.0", link);
  SetSysrootForTesting(root.string());
  SetDebugEnabled(true);
  ::testing::internal::CaptureStderr();
  const std::vector<AdapterRecord> adapters = EnumerateAdapters();
  const std::string log = ::testing::internal::GetCapturedStderr();
  SetDebugEnabled(false);
  SetSysrootForTesting("");
  // eth0 is still listed without a vendor. Only the interface with the dangling link is left out.
  ASSERT_EQ(Names(adapters), std::vector<std::string>{"eth0"});
  // No vendor file and no header: the adapter has no hardware ID, and the log says why.
  EXPECT_EQ(adapters[0].hardwareId, "");
  EXPECT_NE(log.find("eth0: PCI ids of 0000:00:03.0 unreadable in sysfs, not all found from its "
                     "configuration header\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("eth1: device link leads nowhere, not listed\n"), std::string::npos) << log;
}

TEST(AdapterEnumerationTree, SixteenGeneratedAdaptersInNaturalNameOrder) {
  testing::ScopedTempDir dir;
  const std::string command = "python3 " + std::string(LANPROBE_FIXTURES_DIR) +
                              "/make_sysroot.py 16 " + dir.path().string() + " >/dev/null 2>&1";
  // The test is skipped when python3 or the generator script fails, since the tree cannot be built
  // without them.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0 || std::system(command.c_str()) != 0) {
    GTEST_SKIP() << "python3 is not available";
  }
  SetSysrootForTesting(dir.path().string());
  const std::vector<AdapterRecord> adapters = EnumerateAdapters();
  SetSysrootForTesting("");
  // No ifindex files: enp1s2 comes before enp1s10.
  ASSERT_EQ(adapters.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    char mac[18];
    // The last octet is uppercase hex, so i = 10 gives "02-00-00-00-00-0A". The 18-byte buffer
    // holds the 17 characters plus the NUL.
    std::snprintf(mac, sizeof mac, "02-00-00-00-00-%02X", i);
    EXPECT_EQ(adapters[i].interfaceName, "enp1s" + std::to_string(i));
    EXPECT_EQ(adapters[i].macAddress, mac);
    EXPECT_EQ(adapters[i].bus, 1);
    // The device number equals the index, so each generated adapter sits in its own slot on bus 1
    // as function 0.
    EXPECT_EQ(adapters[i].device, i);
    EXPECT_EQ(adapters[i].function, 0);
    EXPECT_TRUE(adapters[i].linkActive);
    EXPECT_EQ(adapters[i].linkSpeedMbps, 1000u);
  }
}

}  // namespace
}  // namespace lanprobe
