// PCI device names from the pci.ids database that libpci reads.
#pragma once

#include <cstdint>
#include <string>

namespace lanprobe {

/// The device name that pci.ids gives for (vendor, device), such as "Virtio network device";
/// empty when the database or the entry is missing. The same text as libpci's
/// pci_lookup_name into a 256-byte buffer. Safe to call from several threads.
std::string LookupPciDeviceName(uint32_t vendor, uint32_t device);

}  // namespace lanprobe
