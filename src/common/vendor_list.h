// PCI vendor names from ./pcivendors.txt.
#pragma once

#include <cstdint>
#include <string>

namespace lanprobe {

/// The name of PCI vendor `vendorId`. The list is read from ./pcivendors.txt on
/// first use and kept; lines are "VVVV Name", sorted by ascending id (the lookup
/// is a binary search in file order). False (and `name` untouched) when not found.
bool GetVendorName(uint16_t vendorId, std::string& name);

/// Forgets the list, so the next lookup reads the file again.
void ResetVendorListForTesting();

}  // namespace lanprobe
