// What the hardware-summary library reads from sysfs itself: function addresses, their
// upstream bridges and the physical slots.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanprobe::korvex {

/// A PCI function address as sysfs names it: DDDD:BB:DD.F.
struct PciAddress {
  uint32_t domain = 0;
  uint32_t bus = 0;
  uint32_t device = 0;
  uint32_t function = 0;
  auto operator<=>(const PciAddress&) const = default;
  /// The sysfs name, lower-case hexadecimal ("0000:03:00.1").
  std::string Name() const;
};

/// Parses a function name ("0000:03:00.1"); nothing for any other text.
std::optional<PciAddress> ParsePciAddress(std::string_view text);

/// One entry of sys/bus/pci/slots.
struct PciSlot {
  std::string name;
  std::string address;  ///< the text of its address file ("0000:03:00"), empty when unreadable
};

/// The functions listed in <sysroot>/sys/bus/pci/devices, in address order. Entries whose
/// names are not function addresses are left out; a missing directory gives none.
std::vector<PciAddress> ListPciFunctions(const std::filesystem::path& sysroot);

/// The upstream bridge of a function: the PCI function whose directory holds the
/// function's directory. Nothing for a function on a root bus.
std::optional<PciAddress> UpstreamBridge(const std::filesystem::path& sysroot,
                                         const PciAddress& function);

/// The ids a function's vendor, device, subsystem_vendor and subsystem_device files hold.
struct IdFileValues {
  uint32_t vendor = 0;
  uint32_t device = 0;
  uint32_t subVendor = 0;
  uint32_t subDevice = 0;
};

/// The four id files' values when each holds one hexadecimal number of at most four digits
/// after "0x", as the kernel writes them; nothing when one does not.
std::optional<IdFileValues> ReadIdFiles(const std::filesystem::path& sysroot,
                                        const PciAddress& function);

/// The revision in the function's revision file, when it and the class file each hold one
/// hexadecimal number after "0x" as the kernel writes them (at most two digits for the
/// revision, six for the class); nothing otherwise. libpci reads the class file before the
/// revision and fails without it, and old kernels have no revision file: then only libpci
/// tells the revision, from the configuration header.
std::optional<uint8_t> ReadRevisionFile(const std::filesystem::path& sysroot,
                                        const PciAddress& function);

/// True when ReadIdFiles reads all four.
bool HasWellFormedIdFiles(const std::filesystem::path& sysroot, const PciAddress& function);

/// The entries of <sysroot>/sys/bus/pci/slots in name order (numbers by value).
std::vector<PciSlot> ListPciSlots(const std::filesystem::path& sysroot);

/// The name of the first slot whose address is the function's domain:bus:device, or its
/// domain:bus for a slot that holds a whole bus; empty if none. Slot names are free text
/// ("1", "1-1", "Slot 3"); a name without a visible character counts as none.
std::string SlotOf(const std::vector<PciSlot>& slots, const PciAddress& function);

}  // namespace lanprobe::korvex
