// libpci, loaded at first need instead of linked.
#include "pci_ids/linux/libpci_library.h"

#include <dlfcn.h>

namespace lanprobe {
namespace {

// Resolves `name` at `version` into `function`; false when the library lacks it. The
// versions are those a link against the header records, so each call keeps the ABI the
// header describes (pci_fill_info changed its flags at 3.8).
template <typename Function>
bool Resolve(void* handle, const char* name, const char* version, Function& function) {
  function = reinterpret_cast<Function>(::dlvsym(handle, name, version));
  return function != nullptr;
}

}  // namespace

std::optional<LibpciFunctions> LoadLibpci(const char* file) {
  void* const handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  LibpciFunctions f;
  const bool all = Resolve(handle, "pci_alloc", "LIBPCI_3.0", f.alloc) &&
                   Resolve(handle, "pci_init", "LIBPCI_3.5", f.init) &&
                   Resolve(handle, "pci_cleanup", "LIBPCI_3.0", f.cleanup) &&
                   Resolve(handle, "pci_set_param", "LIBPCI_3.0", f.setParam) &&
                   Resolve(handle, "pci_get_dev", "LIBPCI_3.0", f.getDev) &&
                   Resolve(handle, "pci_fill_info", "LIBPCI_3.8", f.fillInfo) &&
                   Resolve(handle, "pci_free_dev", "LIBPCI_3.0", f.freeDev) &&
                   Resolve(handle, "pci_lookup_name", "LIBPCI_3.0", f.lookupName);
  if (!all) {
    ::dlclose(handle);
    return std::nullopt;
  }
  return f;
}

const LibpciFunctions* MachineLibpci() {
  // Loaded once: a machine without libpci stays without it for the process.
  static const std::optional<LibpciFunctions> functions = LoadLibpci(kLibpciSoname);
  return functions ? &*functions : nullptr;
}

}  // namespace lanprobe
