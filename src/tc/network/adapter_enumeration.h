// The machine's network adapters as the operating system enumerates them, and their link state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lanprobe {

/// One PCI-backed network interface of the machine.
struct AdapterRecord {
  std::string interfaceName;   ///< kernel interface name ("enp3s0f0")
  std::string macAddress;      ///< permanent address, "%02X-%02X-%02X-%02X-%02X-%02X"
  bool linkActive = false;     ///< medium connected
  uint32_t linkSpeedMbps = 0;  ///< negotiated speed; 0 when unknown
  std::string pciAddress;      ///< the PCI function, "0000:03:00.0"
  int bus = -1;                ///< -1 when unknown
  int device = -1;             ///< -1 when unknown
  int function = -1;           ///< -1 when unknown
  /// "PCI\VEN_vvvv&DEV_dddd&SUBSYS_ssssVVVV&REV_rr", without "&REV_rr" when the revision is
  /// unknown; empty when vendor, device or subsystem cannot be read (sysfs, then the
  /// configuration header).
  std::string hardwareId;
  std::string ipAddress;   ///< first IPv4 address; empty when none
  std::string dhcpServer;  ///< from the DHCP client's lease; empty when none
  std::string devicePath;  ///< the interface's directory in sysfs
};

/// Every network interface whose device is a PCI function (or a virtio device on one), in the
/// kernel's interface order (ascending ifindex; interfaces without a readable ifindex follow in
/// natural name order). Interfaces without a PCI ancestor (loopback, virtual, USB, a `device`
/// link that leads nowhere) and interfaces whose address cannot be read are left out, each with
/// a debug line when it may have been an adapter; an odd file of one interface leaves out
/// only what depends on it. Never throws; a missing sysfs answers an empty list.
std::vector<AdapterRecord> EnumerateAdapters();

/// True when the interface's carrier is up; false when down or unreadable.
bool ReadLinkActive(const std::string& interfaceName);

/// The interface's negotiated speed in Mbit/s; 0 when unknown or unreadable.
uint32_t ReadLinkSpeed(const std::string& interfaceName);

/// The DHCP server of the interface's current lease (systemd-networkd, NetworkManager, then
/// dhclient); empty when none is found.
std::string ReadDhcpServer(const std::string& interfaceName);

}  // namespace lanprobe
