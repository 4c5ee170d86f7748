// The table of network tests, the lookups by type and by name, and the registration of every
// class with the persistence factory.
#include "tc/network/checks/check_table.h"

#include <type_traits>

#include "tc/network/checks/bad_mac_check.h"
#include "tc/network/checks/check_class.h"
#include "tc/network/checks/duplicate_mac_check.h"
#include "tc/network/checks/file_transfer_check.h"
#include "tc/network/checks/firmware_check.h"
#include "tc/network/checks/heartbeat_check.h"
#include "tc/network/checks/link_check.h"
#include "tc/network/checks/mac_programmed_check.h"
#include "tc/network/checks/mac_range_check.h"
#include "tc/network/checks/ping_check.h"
#include "tc/network/checks/speed_check.h"
#include "tc/network/checks/wake_on_lan_check.h"

namespace lanprobe {
namespace {

// Builds a T for the device through whichever constructor T has: DupMACTest declares a
// NetworkDevice& constructor and takes the first branch, while NetHeartbeatTest declares only a
// NetworkDevice* constructor and gets the device's address.
template <class T>
std::unique_ptr<Test> Make(NetworkDevice& device) {
  if constexpr (std::is_constructible_v<T, NetworkDevice&>) {
    return std::make_unique<T>(device);
  } else {
    return std::make_unique<T>(&device);
  }
}

// Binds T's typeid, its builder and its empty-object creator into one row, so a class's name,
// lookup by type and registration all come from this single entry.
template <class T>
constexpr NetworkTestClass Row(const char* className, const char* testName, const char* fileStem,
                               AssignmentGroup group) {
  return {className, testName, fileStem, group, &typeid(T), Make<T>, CreateTestClass<T>};
}

// Short aliases so each table row fits on a line or two.
constexpr AssignmentGroup kAddress = AssignmentGroup::kAddress;
constexpr AssignmentGroup kAdapter = AssignmentGroup::kAdapter;
constexpr AssignmentGroup kNone = AssignmentGroup::kNone;

// The firmware test is never assigned, but a saved catalog may name it. Its test name is
// spelt "Nic", unlike its class: hosts know the test by that name.
constexpr NetworkTestClass kClasses[] = {
    Row<NetCableTest>("NetCableTest", "pingTest", "ping_check", kAddress),
    Row<NICWolTest>("NICWolTest", "WOLTest", "wake_on_lan_check", kAddress),
    Row<NetHeartbeatTest>("NetHeartbeatTest", "heartbeatTest", "heartbeat_check", kAddress),
    Row<NetFileTransferTest>("NetFileTransferTest", "FileTransferTest", "file_transfer_check",
                             kAddress),
    Row<MACaddrVerifyTest>("MACaddrVerifyTest", "MACaddrVerifyTest", "mac_programmed_check",
                           kAdapter),
    Row<NetLinkTest>("NetLinkTest", "linkTest", "link_check", kAdapter),
    Row<NICSpeedTest>("NICSpeedTest", "speedTest", "speed_check", kAdapter),
    Row<MacBadAddrCheckTest>("MacBadAddrCheckTest", "MACBadAddrTest", "bad_mac_check", kAdapter),
    Row<MacRangeCheckTest>("MacRangeCheckTest", "MACRangeTest", "mac_range_check", kAdapter),
    Row<DupMACTest>("DupMACTest", "dupMacTest", "duplicate_mac_check", kAdapter),
    Row<NICFirmwareTest>("NICFirmwareTest", "NicFirmwareTest", "firmware_check", kNone),
};

// Runs as this file's statics are initialized and registers every row's className with the
// persistence factory; the flag itself is never read.
[[maybe_unused]] const bool registered = RegisterTestClasses(kClasses);

}  // namespace

// The table in its declared order, which is also the order the assignment adds tests in.
std::span<const NetworkTestClass> NetworkTestClasses() {
  return kClasses;
}

const NetworkTestClass* FindNetworkTestClass(const std::type_info& type) {
  return FindTestClassRow(kClasses, type);
}

// Linear search that compares only the class name, so "NICFirmwareTest" finds its row but its test
// name "NicFirmwareTest" returns nullptr.
const NetworkTestClass* FindNetworkTestClass(const std::string& className) {
  for (const NetworkTestClass& row : kClasses) {
    if (className == row.className) return &row;
  }
  return nullptr;
}

// Vendor-library classes and types without a row get "" rather than nullptr.
const char* NetworkTestName(const std::type_info& type) {
  const NetworkTestClass* row = FindNetworkTestClass(type);
  return row != nullptr ? row->testName : "";
}

// An unknown name yields nullptr rather than an error, so the caller can skip a class that has no
// row.
std::unique_ptr<Test> MakeGenericNetworkTest(const std::string& className, NetworkDevice& device) {
  const NetworkTestClass* row = FindNetworkTestClass(className);
  return row != nullptr ? row->make(device) : nullptr;
}

}  // namespace lanprobe
