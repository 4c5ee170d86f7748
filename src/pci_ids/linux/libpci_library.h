// libpci, loaded at first need instead of linked: most runs never call it, and loading it
// with the compression and udev libraries it pulls in costs every process.
#pragma once

#include <optional>

extern "C" {
#include <pci/pci.h>
}

namespace lanprobe {

/// The soname of the libpci the header belongs to.
inline constexpr const char* kLibpciSoname = "libpci.so.3";

/// The libpci functions the component calls, with the header's own signatures.
struct LibpciFunctions {
  decltype(&::pci_alloc) alloc = nullptr;
  decltype(&::pci_init) init = nullptr;
  decltype(&::pci_cleanup) cleanup = nullptr;
  decltype(&::pci_set_param) setParam = nullptr;
  decltype(&::pci_get_dev) getDev = nullptr;
  decltype(&::pci_fill_info) fillInfo = nullptr;
  decltype(&::pci_free_dev) freeDev = nullptr;
  decltype(&::pci_lookup_name) lookupName = nullptr;
};

/// Loads `file` (a soname or a path) and resolves every function at the symbol version a
/// program linked against the header would use; nothing when the library cannot be loaded
/// or lacks one of them. A library that loads is kept for the process.
std::optional<LibpciFunctions> LoadLibpci(const char* file);

/// The machine's libpci, loaded at the first call; null when it is not installed (names
/// from a compressed pci.ids and configuration headers are then unknown). Safe to call from
/// several threads.
const LibpciFunctions* MachineLibpci();

}  // namespace lanprobe
