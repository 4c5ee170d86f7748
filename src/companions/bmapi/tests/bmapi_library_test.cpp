// libbmapi.so through its exports, on the loopback interface and a sysroot that makes it a
// Broadcom function: handles, records, versions, result codes.
#include <gtest/gtest.h>
#include <net/if.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bmapi_loader.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::bmapi::testing {
namespace {

namespace fs = std::filesystem;
using lanprobe::testing::ScopedEnv;
using lanprobe::testing::ScopedTempDir;

// The text is written as given, with no newline added; parent directories are created first.
void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A machine with a Broadcom function carrying "lo", an Intel one carrying "eth9" and a
// Broadcom function without an interface.
class BmapiLibraryTest : public ::testing::Test {
 protected:
  // The library is loaded before anything else and dlerror explains a failed load. Only
  // 0000:03:00.0 qualifies as a physical NIC: the Intel function fails the vendor check and
  // 0000:04:00.0 has no net directory. sys/class/net/lo lets the library accept "lo" in this
  // sysroot.
  void SetUp() override {
    ASSERT_NE(bmapi.library, nullptr) << dlerror();
    const fs::path devices = machine.path() / "sys/bus/pci/devices";
    WriteFile(devices / "0000:03:00.0/vendor", "0x14e4\n");
    WriteFile(devices / "0000:03:00.0/device", "0x1639\n");
    fs::create_directories(devices / "0000:03:00.0/net/lo");
    WriteFile(devices / "0000:00:19.0/vendor", "0x8086\n");
    fs::create_directories(devices / "0000:00:19.0/net/eth9");
    WriteFile(devices / "0000:04:00.0/vendor", "0x14e4\n");
    fs::create_directories(machine.path() / "sys/class/net/lo");
    // Handles are interface indices, so the test takes the real index of "lo" from the kernel.
    loIndex = if_nametoindex("lo");
    ASSERT_NE(loIndex, 0u);
  }

  // Old files are removed first so one case's carrier or speed cannot leak into the next; a null
  // argument leaves that file absent.
  void SetLink(const char* carrier, const char* speed) {
    const fs::path net = machine.path() / "sys/class/net/lo";
    fs::create_directories(net);
    fs::remove(net / "carrier");
    fs::remove(net / "speed");
    if (carrier != nullptr) WriteFile(net / "carrier", carrier);
    if (speed != nullptr) WriteFile(net / "speed", speed);
  }

  // Members initialise in declaration order: the temporary directory exists before ScopedEnv reads
  // its path, and the variable is restored before the directory is removed.
  LoadedBmapi bmapi;
  ScopedTempDir machine;
  ScopedEnv sysroot{"LANPROBE_SYSROOT", machine.path().c_str()};
  uint32_t loIndex = 0;
};

TEST_F(BmapiLibraryTest, ExportsEveryOperation) {
// Expands once per operation in LANPROBE_BMAPI_OPERATIONS and checks that each resolved pointer is
// set.
#define LANPROBE_BMAPI_EXPECT_EXPORT(ordinal, name, type) \
  EXPECT_NE(bmapi.name, nullptr) << "ordinal " << ordinal << " " #name;
  LANPROBE_BMAPI_OPERATIONS(LANPROBE_BMAPI_EXPECT_EXPORT)
#undef LANPROBE_BMAPI_EXPECT_EXPORT
  uint32_t version[3] = {9, 9, 9};
  bmapi.BmapiGetVersion(&version[0], &version[1], &version[2]);
  EXPECT_EQ(version[0], 1u);
  EXPECT_EQ(bmapi.BmapiInitialize(), kOk);
  EXPECT_EQ(bmapi.BmapiUninitialize(), kOk);
}

TEST_F(BmapiLibraryTest, HandleIsTheInterfaceIndex) {
  Handle handle = 0;
  EXPECT_EQ(bmapi.BmapiGetHandleByServiceName("lo", &handle), kOk);
  EXPECT_EQ(handle, loIndex);
  // An unknown name gives 51 and a null argument gives 5.
  EXPECT_EQ(bmapi.BmapiGetHandleByServiceName("nosuchnic0", &handle), 51u);
  EXPECT_EQ(bmapi.BmapiGetHandleByServiceName(nullptr, &handle), 5u);
  EXPECT_EQ(bmapi.BmapiGetHandleByServiceName("lo", nullptr), 5u);
  // This machine's "lo" is not the sysroot's when the sysroot has none.
  fs::remove_all(machine.path() / "sys/class/net/lo");
  EXPECT_EQ(bmapi.BmapiGetHandleByServiceName("lo", &handle), 51u);
  EXPECT_EQ(bmapi.BmapiGetHandleByServiceName("../net/lo", &handle), 51u);
  fs::create_directories(machine.path() / "sys/class/net/lo");
  // An index no interface has is an invalid handle everywhere.
  EXPECT_EQ(bmapi.BmapiInitDiag(0), 4u);
  EXPECT_EQ(bmapi.BmapiTestControlRegistersEx(0), 4u);
  EXPECT_EQ(bmapi.BmapiSuspendDriverEx(0), 4u);
  EXPECT_EQ(bmapi.BmapiInitDiag(loIndex), kOk);
  EXPECT_EQ(bmapi.BmapiUnInitDiag(loIndex), kOk);
}

TEST_F(BmapiLibraryTest, PhysicalNicsAreTheBroadcomFunctionsWithAnInterface) {
  uint32_t count = 0;
  ASSERT_EQ(bmapi.BmapiGetNumPhyNic(&count), kOk);
  ASSERT_EQ(count, 1u);
  // Filling the buffer with 0xff makes an unwritten handle field visible.
  std::vector<unsigned char> list(kPhyNicListEntrySize, 0xff);
  ASSERT_EQ(bmapi.BmapiGetAllPhyNic(list.data(), 1), kOk);
  EXPECT_EQ(Field(list, kPhyNicListHandleOffset), loIndex);
  // A capacity of zero entries gives 3.
  EXPECT_EQ(bmapi.BmapiGetAllPhyNic(list.data(), 0), 3u);

  auto relation = Record(kRelationSize, kRelationVersion);
  ASSERT_EQ(bmapi.BmapiGetPhyNicRelation(loIndex, relation.data()), kOk);
  EXPECT_EQ(Field(relation, kRelationAdapterHandleOffset), loIndex);
  relation = Record(kRelationSize, kRelationVersion);
  // loIndex + 100000 is taken to be no interface, which gives 11.
  EXPECT_EQ(bmapi.BmapiGetPhyNicRelation(loIndex + 100000, relation.data()), 11u);
  // A record stamped with version 2 is refused with 54.
  relation = Record(kRelationSize, 2);
  EXPECT_EQ(bmapi.BmapiGetPhyNicRelation(loIndex, relation.data()), 54u);
}

TEST_F(BmapiLibraryTest, PhyNicRecordCarriesTheFamily) {
  auto record = Record(kPhyNicSize, kPhyNicVersion);
  ASSERT_EQ(bmapi.BmapiGetPhyNic(loIndex, record.data()), kOk);
  // Family 1 is expected for the sysroot's device id 0x1639.
  EXPECT_EQ(Field(record, kPhyNicFamilyOffset), 1u);
  record = Record(kPhyNicSize, kPhyNicVersion - 1);
  EXPECT_EQ(bmapi.BmapiGetPhyNic(loIndex, record.data()), 54u);
  EXPECT_EQ(bmapi.BmapiGetPhyNic(loIndex, nullptr), 5u);
}

TEST_F(BmapiLibraryTest, NicInfoFollowsCarrierAndSpeed) {
  // Each case maps carrier and speed text to a link status and a speed code, for example "1000"
  // gives 3 and "10000" gives 6. A speed that is missing, negative or unparsable gives 0 while the
  // link stays up. A carrier that is absent or not "0"/"1" reads as down, and a down link reports
  // 0 even at 1000.
  const struct {
    const char* carrier;
    const char* speed;
    uint32_t status;
    uint32_t code;
  } cases[] = {
      {"1\n", "1000\n", kLinkStatusUp, 3},     {"1\n", "100\n", kLinkStatusUp, 2},
      {"1\n", "10\n", kLinkStatusUp, 1},       {"1\n", "10000\n", kLinkStatusUp, 6},
      {"1\n", "-1\n", kLinkStatusUp, 0},       {"1\n", "fast\n", kLinkStatusUp, 0},
      {"1\n", nullptr, kLinkStatusUp, 0},      {"0\n", "1000\n", kLinkStatusDown, 0},
      {nullptr, "1000\n", kLinkStatusDown, 0}, {"yes\n", "1000\n", kLinkStatusDown, 0},
  };
  for (const auto& c : cases) {
    SetLink(c.carrier, c.speed);
    auto info = Record(kNicInfoSize, kNicInfoVersion);
    ASSERT_EQ(bmapi.BmapiGetBRCMNicInfoEx(loIndex, info.data()), kOk);
    EXPECT_EQ(Field(info, kNicInfoLinkStatusOffset), c.status)
        << (c.carrier ? c.carrier : "none") << (c.speed ? c.speed : "none");
    EXPECT_EQ(Field(info, kNicInfoLineSpeedOffset), c.code)
        << (c.carrier ? c.carrier : "none") << (c.speed ? c.speed : "none");
  }
  // Version 9 is refused with 54, like every wrong record version.
  auto info = Record(kNicInfoSize, 9);
  EXPECT_EQ(bmapi.BmapiGetBRCMNicInfoEx(loIndex, info.data()), 54u);
}

TEST_F(BmapiLibraryTest, WithoutSelfTestsEveryDiagnosticIsNotAvailable) {
  // Loopback offers no self-tests, no LED and no driver information.
  std::vector<unsigned char> text(kPhyLoopbackBufferSize, 0);
  // Every diagnostic answers 200 (not run) because the loopback interface reports no self-test
  // names.
  EXPECT_EQ(bmapi.BmapiTestControlRegistersEx(loIndex), 200u);
  EXPECT_EQ(bmapi.BmapiTestEEPROMEx(loIndex), 200u);
  EXPECT_EQ(bmapi.BmapiTestLoopBackEx(loIndex, 3), 200u);
  EXPECT_EQ(bmapi.BmapiTestPhyLoopBackWithData(loIndex, 1, text.data()), 200u);
  EXPECT_EQ(bmapi.BmapiTestLEDsEx(loIndex, 2), 200u);
  // Loopback types other than MAC (0), PHY (1) and external (3) are not loopbacks.
  EXPECT_EQ(bmapi.BmapiTestLoopBackEx(loIndex, 2), 5u);
  // LED mode 0 succeeds where mode 2 gives 200.
  EXPECT_EQ(bmapi.BmapiTestLEDsEx(loIndex, 0), kOk);
  auto firmware = Record(kFirmwareInfoSize, kFirmwareInfoVersion);
  EXPECT_EQ(bmapi.BmapiGetFirmwareInfo(loIndex, firmware.data()), 200u);
}

}  // namespace
}  // namespace lanprobe::bmapi::testing
