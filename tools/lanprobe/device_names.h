// Finding the adapter a user means: by the component's name (eth3), the kernel's name
// (enp2s0) or its MAC address in any common spelling.
#pragma once

#include <string>
#include <vector>

#include "device_table.h"

namespace lanprobe::cli {

/// The twelve upper-case hexadecimal digits of a MAC address written as 00:10:18:ab:cd:ef,
/// 00-10-18-AB-CD-EF, 0010.18ab.cdef or 001018abcdef; empty for anything else.
std::string CanonicalMac(const std::string& text);

/// The adapter that `argument` names: the component's name first, then the kernel's, then
/// the MAC address. nullptr with `error` set (listing the known names) when none or more
/// than one adapter matches.
const DeviceRow* FindDevice(const std::vector<DeviceRow>& devices, const std::string& argument,
                            std::string& error);

/// "eth0 (eno1), eth1 (ens5)": every adapter by both its names.
std::string KnownDeviceNames(const std::vector<DeviceRow>& devices);

/// "eth3 (enp2s0)", or the component's name alone when the kernel's is unknown.
std::string DeviceLabel(const DeviceRow& device);

}  // namespace lanprobe::cli
