// Every generic network test class, so that the assignment can build each by its name (and
// so that each class, with its persistence registration, is part of the component).
#include "tc/network/generic_test_factory.h"

#include <type_traits>

#include "tc/network/dup_mac_test.h"
#include "tc/network/mac_addr_verify_test.h"
#include "tc/network/mac_bad_addr_check_test.h"
#include "tc/network/mac_range_check_test.h"
#include "tc/network/net_cable_test.h"
#include "tc/network/net_file_transfer_test.h"
#include "tc/network/net_heartbeat_test.h"
#include "tc/network/net_link_test.h"
#include "tc/network/nic_firmware_test.h"
#include "tc/network/nic_speed_test.h"
#include "tc/network/nic_wol_test.h"

namespace lanprobe {
namespace {

template <class T>
std::unique_ptr<Test> Make(NetworkDevice& device) {
  if constexpr (std::is_constructible_v<T, NetworkDevice&>) {
    return std::make_unique<T>(device);
  } else {
    return std::make_unique<T>(&device);
  }
}

struct GenericTestClass {
  const char* className;
  std::unique_ptr<Test> (*make)(NetworkDevice&);
};

// The firmware test is never assigned, but a saved catalog may name it.
constexpr GenericTestClass kClasses[] = {
    {"NetCableTest", Make<NetCableTest>},
    {"NICWolTest", Make<NICWolTest>},
    {"NetHeartbeatTest", Make<NetHeartbeatTest>},
    {"NetFileTransferTest", Make<NetFileTransferTest>},
    {"MACaddrVerifyTest", Make<MACaddrVerifyTest>},
    {"NetLinkTest", Make<NetLinkTest>},
    {"NICSpeedTest", Make<NICSpeedTest>},
    {"MacBadAddrCheckTest", Make<MacBadAddrCheckTest>},
    {"MacRangeCheckTest", Make<MacRangeCheckTest>},
    {"DupMACTest", Make<DupMACTest>},
    {"NICFirmwareTest", Make<NICFirmwareTest>},
};

}  // namespace

std::unique_ptr<Test> MakeGenericNetworkTest(const std::string& className, NetworkDevice& device) {
  for (const GenericTestClass& known : kClasses) {
    if (className == known.className) return known.make(device);
  }
  return nullptr;
}

}  // namespace lanprobe
