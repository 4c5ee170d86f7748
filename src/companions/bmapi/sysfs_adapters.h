// What the management library reads from sysfs: the Broadcom PCI functions with their
// interfaces, and an interface's carrier and speed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lanprobe::bmapi {

/// A Broadcom (vendor 0x14e4) PCI function and the network interface it carries.
struct BroadcomFunction {
  std::string address;    ///< "0000:03:00.0"
  std::string interface;  ///< "eth0"
  uint32_t deviceId = 0;
};

/// The Broadcom functions under <sysroot>/sys/bus/pci/devices that carry a network
/// interface, in address order; one interface per function (the first by name).
std::vector<BroadcomFunction> ListBroadcomFunctions(const std::filesystem::path& sysroot);

/// Whether <sysroot>/sys/class/net/<name> exists; always true for the real root "/", whose
/// interfaces the kernel names itself.
bool InSysroot(const std::filesystem::path& sysroot, const std::string& name);
/// <sysroot>/sys/class/net/<name>/carrier: true for "1", false for "0", nothing when
/// unreadable (the kernel refuses to read it while the interface is down).
std::optional<bool> ReadCarrier(const std::filesystem::path& sysroot, const std::string& name);
/// <sysroot>/sys/class/net/<name>/speed in Mbit/s; nothing when unreadable or odd.
std::optional<long long> ReadSpeed(const std::filesystem::path& sysroot, const std::string& name);

}  // namespace lanprobe::bmapi
