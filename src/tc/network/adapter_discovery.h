// Turns the operating system's adapters into NetworkDevices of the component.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/device_set.h"

namespace lanprobe {

class NetworkDevice;

/// The four identifiers a hardware ID carries.
struct PciIds {
  uint16_t vendor = 0;
  uint16_t device = 0;
  uint16_t subsystemVendor = 0;
  uint16_t subsystem = 0;
};

/// Decodes "PCI\VEN_vvvv&DEV_dddd&SUBSYS_ssssVVVV&..." (and the "PCI_" form) from its
/// first "PCI"; nullopt when the ID holds no "PCI" or a field is missing.
std::optional<PciIds> DecodeHardwareId(const std::string& hardwareId);
/// "Intel", "Broadcom", "Mellanox", or "QX" for any other vendor.
const char* ManufacturerOf(uint16_t vendor);

/// Adds one NetworkDevice per adapter (eth0, eth1, … in enumeration order); a name
/// already in the set keeps its earlier device. Board names fall back on the
/// process-wide PCI summary, which the caller fetches first.
void DiscoverAdapters(DeviceSet& devices);

/// One adapter's caption as the numbering in PCI order gives it.
struct NumberedCaption {
  NetworkDevice* device;
  std::string caption;
};
/// Captions "Network Controller n" numbered in PCI order (bus, device, function, MAC),
/// without setting them: identification sets each just before it describes the device.
std::vector<NumberedCaption> NumberCaptions(const DeviceSet& devices);

}  // namespace lanprobe
