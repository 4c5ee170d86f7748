// The two summaries of the hardware-summary library: PCI functions and PCI slots, as XML.
#pragma once

#include <filesystem>
#include <string>

namespace lanprobe::korvex {

/// `<PCISummary>` with one `structure name="pciDevice"` per PCI function under `sysroot`,
/// each carrying `property` children (bus, device, function, vendorID, deviceID,
/// subVendorID, subsystemID, slotNumber, primaryBusNumber, primaryDevNumber,
/// primaryFunNumber, osDeviceID). osDeviceID has the form
/// `PCI\VEN_vvvv&DEV_dddd&SUBSYS_ssssVVVV&REV_rr\<sysfs name>`, e.g.
/// `PCI\VEN_14E4&DEV_1659&SUBSYS_12345678&REV_21\0000:02:00.0`.
/// A sysroot without PCI functions gives an empty `<PCISummary/>`.
std::string BuildPciSummary(const std::filesystem::path& sysroot);

/// `<PCISlotSummary>` with one `slot` element (name, address) per entry of
/// sys/bus/pci/slots under `sysroot`.
std::string BuildPciSlotSummary(const std::filesystem::path& sysroot);

}  // namespace lanprobe::korvex
