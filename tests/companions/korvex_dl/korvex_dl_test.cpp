// Tests of libkorvex_dl.so through its C entry points, on the fixture sysroots, read back
// with the component's own XML parser.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/xml_object.h"
#include "common/xml_query.h"
#include "pci_ids/linux/libpci_library.h"
#include "pci_ids/linux/pci_ids_file.h"
#include "support/child_process.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe {
namespace {

using GetFn = const char* (*)();
using FreeFn = void (*)();

const std::string kFixtures = LANPROBE_FIXTURES_DIR;

class KorvexDlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    handle_ = dlopen(KORVEX_DL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    libpciCameWithLibrary_ = dlopen(kLibpciSoname, RTLD_NOW | RTLD_NOLOAD) != nullptr;
    getPci_ = reinterpret_cast<GetFn>(dlsym(handle_, "GetPCISummary"));
    freePci_ = reinterpret_cast<FreeFn>(dlsym(handle_, "FreeLastPCISummaryResult"));
    getSlots_ = reinterpret_cast<GetFn>(dlsym(handle_, "GetPCISlotSummary"));
    freeSlots_ = reinterpret_cast<FreeFn>(dlsym(handle_, "FreeLastPCISlotSummaryResult"));
  }

  void SetUp() override {
    ASSERT_TRUE(getPci_ && freePci_ && getSlots_ && freeSlots_);
    const char* root = std::getenv("LANPROBE_SYSROOT");
    saved_ = root ? std::optional<std::string>(root) : std::nullopt;
    UseSysroot(kFixtures + "/several");
  }
  void TearDown() override {
    if (saved_) {
      setenv("LANPROBE_SYSROOT", saved_->c_str(), 1);
    } else {
      unsetenv("LANPROBE_SYSROOT");
    }
  }

  static void UseSysroot(const std::string& root) { setenv("LANPROBE_SYSROOT", root.c_str(), 1); }

  // Copies the answer, then releases it, as the component's bridge does.
  static XmlObject Summary(GetFn get, FreeFn release) {
    const std::string text = get();
    release();
    return XmlObject(text);
  }
  static XmlObject PciSummary() { return Summary(getPci_, freePci_); }
  static XmlObject SlotSummary() { return Summary(getSlots_, freeSlots_); }

  // The structure whose bus, device and function properties are these.
  static const XmlObject* Function(const XmlObject& summary, const std::string& bus,
                                   const std::string& device, const std::string& function) {
    for (const XmlObject* s : summary.FindChildren("structure")) {
      if (GetPropertyValue(*s, "bus") == bus && GetPropertyValue(*s, "device") == device &&
          GetPropertyValue(*s, "function") == function) {
        return s;
      }
    }
    return nullptr;
  }

  static inline void* handle_ = nullptr;
  static inline bool libpciCameWithLibrary_ = false;  // loaded with the library itself
  static inline GetFn getPci_ = nullptr;
  static inline FreeFn freePci_ = nullptr;
  static inline GetFn getSlots_ = nullptr;
  static inline FreeFn freeSlots_ = nullptr;
  std::optional<std::string> saved_;
};

TEST_F(KorvexDlTest, OneStructurePerPciFunctionOfTheFixture) {
  const XmlObject summary = PciSummary();
  EXPECT_EQ(summary.name, "PCISummary");
  const auto structures = summary.FindChildren("structure");
  // Three Intel root ports, the on-board Intel, virtio, Mellanox, Broadcom, Intel dual port.
  ASSERT_EQ(structures.size(), 9u);
  for (const XmlObject* s : structures) EXPECT_EQ(s->GetAttribute("name"), "pciDevice");
}

TEST_F(KorvexDlTest, IdentityAndNamesOfEachAdapter) {
  struct Case {
    std::string bus, device, function, vendor, deviceId, subVendor, subsystem, description,
        osDeviceId;
  };
  const std::vector<Case> cases = {
      {"0", "25", "0", "8086", "1502", "17AA", "21F3",
       "82579LM Gigabit Network Connection (Lewisville)",
       "PCI\\VEN_8086&DEV_1502&SUBSYS_21F317AA&REV_04\\0000:00:19.0"},
      {"0", "5", "0", "1AF4", "1000", "1AF4", "0001", "Virtio network device",
       "PCI\\VEN_1AF4&DEV_1000&SUBSYS_00011AF4&REV_00\\0000:00:05.0"},
      {"1", "0", "0", "15B3", "1003", "15B3", "0055", "MT27500 Family [ConnectX-3]",
       "PCI\\VEN_15B3&DEV_1003&SUBSYS_005515B3&REV_00\\0000:01:00.0"},
      {"2", "0", "0", "14E4", "1659", "5678", "1234",
       "NetXtreme BCM5721 Gigabit Ethernet PCI Express",
       "PCI\\VEN_14E4&DEV_1659&SUBSYS_12345678&REV_21\\0000:02:00.0"},
      {"3", "0", "1", "8086", "105E", "8086", "115E",
       "82571EB/82571GB Gigabit Ethernet Controller D0/D1 (copper applications)",
       "PCI\\VEN_8086&DEV_105E&SUBSYS_115E8086&REV_06\\0000:03:00.1"},
      {"0", "28", "0", "8086", "8C10", "0000", "0000",
       "8 Series/C220 Series Chipset Family PCI Express Root Port #1",
       "PCI\\VEN_8086&DEV_8C10&SUBSYS_00000000&REV_D5\\0000:00:1c.0"},
  };
  const XmlObject summary = PciSummary();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.osDeviceId);
    const XmlObject* s = Function(summary, c.bus, c.device, c.function);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(GetPropertyValue(*s, "vendorID"), c.vendor);
    EXPECT_EQ(GetPropertyValue(*s, "deviceID"), c.deviceId);
    EXPECT_EQ(GetPropertyValue(*s, "subVendorID"), c.subVendor);
    EXPECT_EQ(GetPropertyValue(*s, "subsystemID"), c.subsystem);
    EXPECT_EQ(s->GetAttribute("description"), c.description);
    EXPECT_EQ(GetPropertyValue(*s, "osDeviceID"), c.osDeviceId);
  }
}

TEST_F(KorvexDlTest, SlotsAndUpstreamPorts) {
  struct Case {
    std::string bus, device, function, slot, primaryBus, primaryDev, primaryFun;
  };
  const std::vector<Case> cases = {
      {"2", "0", "0", "0", "0", "28", "0"},  // Broadcom in slot 0 behind 00:1c.0
      {"3", "0", "0", "2", "0", "28", "4"},  // both ports of the dual adapter in slot 2
      {"3", "0", "1", "2", "0", "28", "4"},
      {"1", "0", "0", "", "0", "1", "0"},  // Mellanox behind 00:01.0, no slot
      {"0", "25", "0", "", "", "", ""},    // on the root bus: no upstream port
      {"0", "5", "0", "", "", "", ""},
  };
  const XmlObject summary = PciSummary();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bus + ":" + c.device + "." + c.function);
    const XmlObject* s = Function(summary, c.bus, c.device, c.function);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(GetPropertyValue(*s, "slotNumber"), c.slot);
    EXPECT_EQ(GetPropertyValue(*s, "primaryBusNumber"), c.primaryBus);
    EXPECT_EQ(GetPropertyValue(*s, "primaryDevNumber"), c.primaryDev);
    EXPECT_EQ(GetPropertyValue(*s, "primaryFunNumber"), c.primaryFun);
  }
}

TEST_F(KorvexDlTest, SlotSummaryListsEverySlotInOrder) {
  const XmlObject slots = SlotSummary();
  EXPECT_EQ(slots.name, "PCISlotSummary");
  std::vector<std::pair<std::string, std::string>> found;
  for (const XmlObject* slot : slots.FindChildren("slot")) {
    found.emplace_back(slot->GetAttribute("name"), slot->GetAttribute("address"));
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"0", "0000:02:00"}, {"2", "0000:03:00"}, {"5", "0000:04:00"}};
  EXPECT_EQ(found, expected);
}

TEST_F(KorvexDlTest, MissingOrOddSysrootGivesEmptyRoots) {
  for (const std::string& root : {kFixtures + "/no-such-sysroot", std::string("/proc/self"),
                                  kFixtures + "/several/sys/class"}) {
    SCOPED_TRACE(root);
    UseSysroot(root);
    const XmlObject summary = PciSummary();
    EXPECT_EQ(summary.name, "PCISummary");
    EXPECT_TRUE(summary.Children().empty());
    const XmlObject slots = SlotSummary();
    EXPECT_EQ(slots.name, "PCISlotSummary");
    EXPECT_TRUE(slots.Children().empty());
  }
}

// A damaged tree: stray names, a dangling link, a function with nothing but its
// configuration header, and a slot whose name needs escaping.
TEST_F(KorvexDlTest, OddEntriesAreSkippedAndIdsFallBackToConfiguration) {
  namespace fs = std::filesystem;
  testing::ScopedTempDir root;
  const fs::path devices = root.path() / "sys/bus/pci/devices";
  const fs::path function = root.path() / "sys/devices/pci0000:00/0000:00:1f.6";
  fs::create_directories(devices);
  fs::create_directories(function);
  fs::create_directories(devices / "not-a-function");
  fs::create_directory_symlink("../../../devices/pci0000:00/0000:00:1e.0",
                               devices / "0000:00:1e.0");
  fs::create_directory_symlink("../../../devices/pci0000:00/0000:00:1f.6",
                               devices / "0000:00:1f.6");
  std::string config(64, '\0');
  config[0] = '\x86', config[1] = '\x80', config[2] = '\xd3', config[3] = '\x10';
  std::ofstream(function / "config", std::ios::binary) << config;
  fs::create_directories(root.path() / "sys/bus/pci/slots/a&\"<b>");
  std::ofstream(root.path() / "sys/bus/pci/slots/a&\"<b>/address") << "0000:00:1f\n";
  UseSysroot(root.path().string());

  const XmlObject summary = PciSummary();
  const auto structures = summary.FindChildren("structure");
  ASSERT_EQ(structures.size(), 1u);
  EXPECT_EQ(GetPropertyValue(*structures[0], "device"), "31");
  EXPECT_EQ(GetPropertyValue(*structures[0], "function"), "6");
  EXPECT_EQ(GetPropertyValue(*structures[0], "vendorID"), "8086");
  EXPECT_EQ(GetPropertyValue(*structures[0], "deviceID"), "10D3");
  EXPECT_EQ(GetPropertyValue(*structures[0], "slotNumber"), "a&\"<b>");

  const XmlObject slots = SlotSummary();
  ASSERT_EQ(slots.Children().size(), 1u);
  EXPECT_EQ(slots.Children()[0].GetAttribute("name"), "a&\"<b>");
}

// Slot names are free text and slot addresses come in two forms; the summary carries the
// name as it stands, tabs included, and a slot it cannot place is no slot.
TEST_F(KorvexDlTest, SlotNamesAreFreeTextAndAddressesComeInTwoForms) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    const char* address;
    const char* slot;  // the adapter's slotNumber; "" for none
  };
  const Case cases[] = {
      {"1-1", "0000:01:00\n", "1-1"},
      {"PCIe Slot 1", "0000:01:00\n", "PCIe Slot 1"},
      {"U78A5.001.WIH8464-P1-C1", "0000:01:00\n", "U78A5.001.WIH8464-P1-C1"},
      {"99999999999999999999", "0000:01:00\n", "99999999999999999999"},
      {"slot\t4", "0000:01:00\n", "slot\t4"},
      {"slot\xff 5", "0000:01:00\n", "slot 5"},  // 0xFF would cut the value short
      {"7", "0000:01\n", "7"},                   // a slot for the whole bus
      {" ", "0000:01:00\n", ""},
      {"2", "", ""},
      {"2", "0000:01:00 x\n", ""},
      {"2", "0000:02:00\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.name + "] " + c.address);
    testing::ScopedTempDir root;
    const fs::path function = root.path() / "sys/devices/pci0000:00/0000:00:1c.0/0000:01:00.0";
    fs::create_directories(function);
    std::ofstream(function / "vendor") << "0x8086\n";
    std::ofstream(function / "device") << "0x10d3\n";
    std::ofstream(function / "subsystem_vendor") << "0x8086\n";
    std::ofstream(function / "subsystem_device") << "0x0000\n";
    std::ofstream(function / "class") << "0x020000\n";
    std::ofstream(function / "revision") << "0x00\n";
    fs::create_directories(root.path() / "sys/bus/pci/devices");
    fs::create_directory_symlink("../../../devices/pci0000:00/0000:00:1c.0/0000:01:00.0",
                                 root.path() / "sys/bus/pci/devices/0000:01:00.0");
    const fs::path slot = root.path() / "sys/bus/pci/slots" / c.name;
    fs::create_directories(slot);
    std::ofstream(slot / "address") << c.address;
    UseSysroot(root.path().string());

    const XmlObject summary = PciSummary();
    const XmlObject* adapter = Function(summary, "1", "0", "0");
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(GetPropertyValue(*adapter, "slotNumber"), c.slot);
    EXPECT_EQ(GetPropertyValue(*adapter, "primaryDevNumber"), "28");
  }
}

// A function at 0000:01:00.0 with the kernel's id files; the class and revision files and the
// configuration header only when given.
void MakeFunction(const std::filesystem::path& root, const std::optional<std::string>& classFile,
                  const std::optional<std::string>& revisionFile,
                  const std::optional<int>& configRevision) {
  namespace fs = std::filesystem;
  const fs::path function = root / "sys/devices/pci0000:00/0000:01:00.0";
  fs::create_directories(function);
  std::ofstream(function / "vendor") << "0x8086\n";
  std::ofstream(function / "device") << "0x10d3\n";
  std::ofstream(function / "subsystem_vendor") << "0x8086\n";
  std::ofstream(function / "subsystem_device") << "0xa01f\n";
  if (classFile) std::ofstream(function / "class") << *classFile;
  if (revisionFile) std::ofstream(function / "revision") << *revisionFile;
  if (configRevision) {
    std::string config(64, '\0');
    config[0] = '\x86', config[1] = '\x80', config[2] = '\xd3', config[3] = '\x10';
    config[8] = static_cast<char>(*configRevision);
    config[0x2c] = '\x86', config[0x2d] = '\x80', config[0x2e] = '\x1f', config[0x2f] = '\xa0';
    std::ofstream(function / "config", std::ios::binary) << config;
  }
  fs::create_directories(root / "sys/bus/pci/devices");
  fs::create_directory_symlink("../../../devices/pci0000:00/0000:01:00.0",
                               root / "sys/bus/pci/devices/0000:01:00.0");
}

__attribute__((format(printf, 1, 2))) void QuietPci(char* /*format*/, ...) {}

// The revision libpci itself reads for 0000:01:00.0 from the kernel's files, as the summary
// asked it before it read them itself.
std::optional<unsigned> LibpciRevision(const std::string& root) {
  const LibpciFunctions* const pci = MachineLibpci();
  if (pci == nullptr) return std::nullopt;
  pci_access* const access = pci->alloc();
  access->warning = QuietPci;
  access->debug = QuietPci;
  access->method = PCI_ACCESS_SYS_BUS_PCI;
  std::string param = "sysfs.path";
  std::string path = root + "/sys/bus/pci";
  pci->setParam(access, param.data(), path.data());
  pci->init(access);
  pci_dev* const dev = pci->getDev(access, 0, 1, 0, 0);
  pci->fillInfo(dev, PCI_FILL_CLASS_EXT);
  const unsigned revision = dev->rev_id;
  pci->freeDev(dev);
  pci->cleanup(access);
  return revision;
}

// The revision is the kernel's revision file as libpci reads it; where that file is missing
// (old kernels) or odd, or the class file libpci reads first is missing, libpci answers from
// the configuration header as it did before, and the output stays the same.
TEST_F(KorvexDlTest, RevisionFromItsFileOrFromLibpciWhereTheFileIsMissingOrOdd) {
  struct Case {
    const char* what;
    std::optional<std::string> classFile, revisionFile;
    std::optional<int> configRevision;
    const char* revision;  // in osDeviceID
  };
  const std::string kClass = "0x020000\n";
  const Case cases[] = {
      {"the file, not the header", kClass, "0x1f\n", 0x42, "1F"},
      {"upper-case, no line end", kClass, "0X1F", std::nullopt, "1F"},
      {"one digit", kClass, "0x5\n", std::nullopt, "05"},
      {"no revision file", kClass, std::nullopt, 0x42, "42"},
      {"no revision file and no header", kClass, std::nullopt, std::nullopt, "FF"},
      {"empty revision file", kClass, "", 0x42, "00"},
      {"not a number", kClass, "junk\n", 0x42, "00"},
      {"three digits", kClass, "0x1ff\n", 0x42, "FF"},
      {"negative", kClass, "-1\n", 0x42, "42"},
      {"decimal", kClass, "17\n", 0x42, "11"},
      {"odd class file", "class\n", "0x1f\n", 0x42, "1F"},
      {"no class file", std::nullopt, "0x1f\n", 0x42, "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedTempDir root;
    MakeFunction(root.path(), c.classFile, c.revisionFile, c.configRevision);
    UseSysroot(root.path().string());

    const XmlObject summary = PciSummary();
    const XmlObject* adapter = Function(summary, "1", "0", "0");
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(
        GetPropertyValue(*adapter, "osDeviceID"),
        std::string("PCI\\VEN_8086&DEV_10D3&SUBSYS_A01F8086&REV_") + c.revision + "\\0000:01:00.0");
    // libpci, asked directly, agrees wherever it can read the tree at all.
    if (c.classFile) {
      const std::optional<unsigned> libpci = LibpciRevision(root.path().string());
      ASSERT_TRUE(libpci.has_value());
      EXPECT_EQ(*libpci, std::stoul(c.revision, nullptr, 16));
    }
  }
}

// Functions whose kernel files are all sound are described, names included, without loading
// libpci. Only a process that has not loaded it yet can tell (ctest runs each test alone).
TEST_F(KorvexDlTest, SoundKernelFilesNeedNoLibpci) {
  EXPECT_FALSE(libpciCameWithLibrary_) << "libkorvex_dl.so links libpci";
  if (::dlopen(kLibpciSoname, RTLD_NOW | RTLD_NOLOAD) != nullptr) {
    GTEST_SKIP() << "libpci was loaded by an earlier test of this process";
  }
  if (MachinePciIds().compressed()) GTEST_SKIP() << "pci.ids is compressed: libpci names";
  const XmlObject summary = PciSummary();
  EXPECT_EQ(summary.FindChildren("structure").size(), 9u);
  EXPECT_EQ(::dlopen(kLibpciSoname, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// Without a usable libpci (the korvex_dl_without_libpci run puts a stand-in first on the
// library path), functions whose kernel files are sound are described as ever, names from a
// plain pci.ids included; one that only libpci could read is left out, and nothing fails.
TEST_F(KorvexDlTest, WithoutLibpciOnlyWhatNeedsItIsLeftOut) {
  if (MachineLibpci() != nullptr) GTEST_SKIP() << "libpci is usable here";
  const XmlObject several = PciSummary();
  ASSERT_EQ(several.FindChildren("structure").size(), 9u);
  if (!MachinePciIds().compressed()) {
    const XmlObject* adapter = Function(several, "1", "0", "0");
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->GetAttribute("description"), "MT27500 Family [ConnectX-3]");
  }

  struct Case {
    const char* what;
    std::optional<std::string> revisionFile;
    bool described;
  };
  const Case cases[] = {{"sound files", "0x1f\n", true},
                        {"no revision file", std::nullopt, false},
                        {"odd revision file", "junk\n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedTempDir root;
    MakeFunction(root.path(), "0x020000\n", c.revisionFile, 0x42);
    UseSysroot(root.path().string());
    const XmlObject summary = PciSummary();
    EXPECT_EQ(Function(summary, "1", "0", "0") != nullptr, c.described);
  }
}

// A FIFO in place of a slot's address file must not stall the summary: it is built in a child
// process, which is ended if it does not finish in time.
TEST_F(KorvexDlTest, AFifoInPlaceOfASlotAddressDoesNotBlock) {
  namespace fs = std::filesystem;
  testing::ScopedTempDir root;
  fs::create_directories(root.path() / "sys/bus/pci/slots/1");
  ASSERT_EQ(::mkfifo((root.path() / "sys/bus/pci/slots/1/address").c_str(), 0600), 0);
  UseSysroot(root.path().string());
  const std::optional<int> status = testing::ExitStatusWithinBound([] {
    const std::string slots = getSlots_();
    return slots.find("name=\"1\"") != std::string::npos ? 0 : 1;
  });
  ASSERT_TRUE(status.has_value()) << "reading a FIFO blocked";
  EXPECT_EQ(*status, 0);
}

TEST_F(KorvexDlTest, RepeatedCallsGiveTheSameTextAndEachThreadOwnsItsResult) {
  const std::string first = getPci_();
  const char* again = getPci_();  // replaces the previous result without a release
  EXPECT_EQ(first, again);
  freePci_();
  freePci_();  // releasing twice is harmless
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(std::string(getSlots_()), std::string(getSlots_()));
    freeSlots_();
  }
  // Another thread's release leaves this thread's answer intact.
  const char* mine = getPci_();
  std::thread other([] {
    getPci_();
    freePci_();
  });
  other.join();
  EXPECT_EQ(std::string(mine), first);
  freePci_();
}

}  // namespace
}  // namespace lanprobe
