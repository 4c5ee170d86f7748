// Every kernel request of the management library: interface names and indexes, and the
// ethtool ioctls (driver information, self-tests, LED identification).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "self_test_table.h"

namespace lanprobe::bmapi {

/// The interface index of a name in the caller's network namespace.
std::optional<uint32_t> InterfaceIndex(const std::string& name);
/// The name of an interface index in the caller's network namespace.
std::optional<std::string> InterfaceName(uint32_t index);

struct DriverInfo {
  std::string driver;
  std::string fwVersion;
  std::string eromVersion;
};

// Each request answers 0 or the errno the kernel gave.

/// ETHTOOL_GDRVINFO.
int ReadDriverInfo(const std::string& interfaceName, DriverInfo& info);
/// ETHTOOL_GSSET_INFO then ETHTOOL_GSTRINGS for ETH_SS_TEST; none when the driver has none.
int ReadSelfTestNames(const std::string& interfaceName, std::vector<std::string>& names);
/// ETHTOOL_TEST, offline and with ETH_TEST_FL_EXTERNAL_LB as asked.
int RunSelfTests(const std::string& interfaceName, bool offline, bool externalLoopback,
                 SelfTestOutcome& outcome);
/// ETHTOOL_PHYS_ID for `seconds` seconds (the driver's own blink rate, about 1 Hz).
int BlinkLeds(const std::string& interfaceName, uint32_t seconds);

}  // namespace lanprobe::bmapi
