// PCI device names from the pci.ids database, through libpci.
#pragma once

#include <cstdint>
#include <string>

namespace lanprobe {

/// The device name that pci.ids gives for (vendor, device), such as "Virtio network device";
/// empty when the database or the entry is missing. Safe to call from several threads.
std::string LookupPciDeviceName(uint32_t vendor, uint32_t device);

}  // namespace lanprobe
