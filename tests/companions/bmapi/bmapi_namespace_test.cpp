// libbmapi.so on a live veth in a private network, made a Broadcom function by its sysroot:
// a veth has no self-tests, so every diagnostic answers 200, and the link follows the carrier.
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <fstream>
#include <set>
#include <string>

#include "bmapi_loader.h"
#include "net/net_lab.h"
#include "support/scoped_temp_dir.h"

namespace lanprobe::bmapi::testing {
namespace {

using lanprobe::testing::MakeAdapterSysroot;
using lanprobe::testing::PeerNamespace;
using lanprobe::testing::ScopedEnv;
using lanprobe::testing::ScopedTempDir;
using lanprobe::testing::VethPair;

// The interface's flags and every address it carries.
std::set<std::string> InterfaceState(const std::string& name) {
  // Returns a set, so two snapshots compare equal whatever order getifaddrs lists the addresses
  // in; the flags are kept as the raw sysfs text, so any change to the flags word changes the set.
  std::set<std::string> state;
  std::ifstream flags("/sys/class/net/" + name + "/flags");
  std::string text;
  flags >> text;
  state.insert("flags " + text);
  ifaddrs* addresses = nullptr;
  // If getifaddrs fails, only the flags entry comes back; the address check at the start of the
  // suspend test catches a snapshot left without addresses this way.
  if (getifaddrs(&addresses) != 0) return state;
  for (const ifaddrs* a = addresses; a != nullptr; a = a->ifa_next) {
    // Entries with no address, and those of other interfaces, are skipped; the name compares as
    // std::string against the C string.
    if (a->ifa_addr == nullptr || name != a->ifa_name) continue;
    const int family = a->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    char host[NI_MAXHOST] = {};
    // getnameinfo needs the exact sockaddr length for the family, so the size follows the family.
    const socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    // NI_NUMERICHOST gives the numeric form without a name lookup; an address it cannot format is
    // left out.
    if (getnameinfo(a->ifa_addr, size, host, sizeof(host), nullptr, 0, NI_NUMERICHOST) == 0) {
      state.insert(host);
    }
  }
  freeifaddrs(addresses);
  return state;
}

class BmapiNamespaceTest : public lanprobe::testing::NetLabTest {
 protected:
  void SetUp() override {
    NetLabTest::SetUp();
    // The remaining steps use the network lab, so they stop once the base fixture has skipped the
    // test.
    if (IsSkipped()) return;
    ASSERT_NE(bmapi.library, nullptr) << dlerror();
    ASSERT_TRUE(link.valid());
    // Must come first: the ofstream on the next line creates no directories, so the vendor file is
    // written only if the sysroot already holds that function's directory.
    ASSERT_TRUE(MakeAdapterSysroot(machine.path().string(), link.local()));
    // The fixture's function becomes a Broadcom one.
    std::ofstream(machine.path() / "sys/devices/pci0000:00/0000:00:19.0/vendor") << "0x14e4\n";
    ASSERT_EQ(bmapi.BmapiGetHandleByServiceName(link.local().c_str(), &handle), kOk);
    // The handle found by interface name must be the kernel's interface index.
    ASSERT_EQ(handle, if_nametoindex(link.local().c_str()));
  }

  // Each call makes a fresh NIC info query, so successive calls see the carrier as it is now;
  // EXPECT is used because ASSERT cannot return from a non-void function.
  uint32_t LinkStatus() {
    auto info = Record(kNicInfoSize, kNicInfoVersion);
    EXPECT_EQ(bmapi.BmapiGetBRCMNicInfoEx(handle, info.data()), kOk);
    return Field(info, kNicInfoLinkStatusOffset);
  }
  uint32_t LineSpeed() {
    auto info = Record(kNicInfoSize, kNicInfoVersion);
    EXPECT_EQ(bmapi.BmapiGetBRCMNicInfoEx(handle, info.data()), kOk);
    return Field(info, kNicInfoLineSpeedOffset);
  }

  LoadedBmapi bmapi;
  PeerNamespace peer;
  // Members are built in declaration order: peer exists before the veth that takes it, and machine
  // exists before sysroot reads its path.
  VethPair link{peer, "lpb0", "lpq0", 83};
  ScopedTempDir machine;
  ScopedEnv sysroot{"LANPROBE_SYSROOT", machine.path().c_str()};
  Handle handle = 0;
};

TEST_F(BmapiNamespaceTest, EveryDiagnosticAnswersNotAvailable) {
  std::vector<unsigned char> text(kPhyLoopbackBufferSize, 0);
  const struct {
    const char* what;
    ResultCode result;
  } cases[] = {
      {"registers", bmapi.BmapiTestControlRegistersEx(handle)},
      {"MII registers", bmapi.BmapiTestMIIRegistersEx(handle)},
      {"EEPROM", bmapi.BmapiTestEEPROMEx(handle)},
      {"memory", bmapi.BmapiTestInternalMemoryEx(handle)},
      {"interrupt", bmapi.BmapiTestInterruptEx(handle)},
      {"MAC loopback", bmapi.BmapiTestLoopBackEx(handle, 0)},
      {"PHY loopback", bmapi.BmapiTestLoopBackEx(handle, 1)},
      {"external loopback", bmapi.BmapiTestLoopBackEx(handle, 3)},
      {"PHY loopback with data", bmapi.BmapiTestPhyLoopBackWithData(handle, 1, text.data())},
      {"CPU", bmapi.BmapiTestCPUEx(handle)},
      {"ASF", bmapi.BmapiTestASF(handle)},
      {"LED", bmapi.BmapiTestLEDsEx(handle, 2)},
  };
  // Every call already ran while the array was built; the loop only checks the results, and the
  // label names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(c.result, kFeatureNotAvailable) << c.what;
}

TEST_F(BmapiNamespaceTest, VethIsAClassicBroadcomFunctionWithEmptyRevisions) {
  auto phy = Record(kPhyNicSize, kPhyNicVersion);
  ASSERT_EQ(bmapi.BmapiGetPhyNic(handle, phy.data()), kOk);
  EXPECT_EQ(Field(phy, kPhyNicFamilyOffset), 1u);

  uint32_t count = 0;
  ASSERT_EQ(bmapi.BmapiGetNumPhyNic(&count), kOk);
  ASSERT_EQ(count, 1u);
  std::vector<unsigned char> list(kPhyNicListEntrySize);
  // The sysroot holds one function, so the list is sized for exactly one entry.
  ASSERT_EQ(bmapi.BmapiGetAllPhyNic(list.data(), count), kOk);
  auto relation = Record(kRelationSize, kRelationVersion);
  ASSERT_EQ(bmapi.BmapiGetPhyNicRelation(Field(list, kPhyNicListHandleOffset), relation.data()),
            kOk);
  // The relation of the listed function leads back to the adapter handle from SetUp.
  EXPECT_EQ(Field(relation, kRelationAdapterHandleOffset), handle);

  auto firmware = Record(kFirmwareInfoSize, kFirmwareInfoVersion);
  ASSERT_EQ(bmapi.BmapiGetFirmwareInfo(handle, firmware.data()), kOk);
  EXPECT_EQ(Text(firmware, kFirmwareRevisionOffset), "");
  EXPECT_EQ(Text(firmware, kFirmwarePxeOffset), "");
  auto bootCode = Record(kBootCodeInfoSize, k57710FwInfoVersion);
  ASSERT_EQ(bmapi.BmapiGet57710FwInfo(handle, bootCode.data()), kOk);
  EXPECT_EQ(Text(bootCode, kBootCode1Offset), "");
  // A fresh record, so the second query cannot see what the first one wrote.
  bootCode = Record(kBootCodeInfoSize, k57710FwInfoVersion);
  EXPECT_EQ(bmapi.BmapiGet5706FwInfo(handle, bootCode.data()), 54u);
  std::vector<unsigned char> asf(kAsfTableSize, 0);
  EXPECT_EQ(bmapi.BmapiGetASFTable(handle, asf.data()), kFeatureNotAvailable);
}

TEST_F(BmapiNamespaceTest, NicInfoFollowsTheCarrier) {
  // The carrier changes asynchronously, so each reading waits for it first.
  ASSERT_TRUE(link.WaitForCarrier(true));
  EXPECT_EQ(LinkStatus(), kLinkStatusUp);
  EXPECT_NE(LineSpeed(), 0u);
  // Taking the peer end down drops the carrier on the local end.
  link.SetRemoteUp(false);
  ASSERT_TRUE(link.WaitForCarrier(false));
  EXPECT_EQ(LinkStatus(), kLinkStatusDown);
  EXPECT_EQ(LineSpeed(), 0u);
  link.SetRemoteUp(true);
  ASSERT_TRUE(link.WaitForCarrier(true));
  EXPECT_EQ(LinkStatus(), kLinkStatusUp);
}

TEST_F(BmapiNamespaceTest, SuspendAndResumeLeaveTheInterfaceAsFound) {
  const auto before = InterfaceState(link.local());
  // Without the address the final comparison would prove little.
  ASSERT_TRUE(before.count(link.localAddress()) == 1) << "no IPv4 address to compare";
  ASSERT_EQ(bmapi.BmapiInitDiag(handle), kOk);
  ASSERT_EQ(bmapi.BmapiSuspendDriverEx(handle), kOk);
  EXPECT_EQ(bmapi.BmapiTestControlRegistersEx(handle), kFeatureNotAvailable);
  ASSERT_EQ(bmapi.BmapiResumeDriverEx(handle), kOk);
  ASSERT_EQ(bmapi.BmapiUnInitDiag(handle), kOk);
  // Equal sets mean no flag changed and no address was lost or added.
  EXPECT_EQ(InterfaceState(link.local()), before);
}

}  // namespace
}  // namespace lanprobe::bmapi::testing
