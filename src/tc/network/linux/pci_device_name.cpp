// PCI device names from the pci.ids database: read directly, or through libpci (loaded then)
// when the file is compressed.
#include "tc/network/pci_device_name.h"

#include <csetjmp>
#include <cstdlib>
#include <mutex>

#include "pci_ids/linux/libpci_library.h"
#include "pci_ids/linux/pci_ids_file.h"

namespace lanprobe {
namespace {

// libpci reports fatal errors (a corrupt pci.ids, no memory) through a callback that must not
// return; the guarded calls jump back instead of letting the library end the host's process.
// Only plain data lives in the frames that a jump crosses.
std::jmp_buf* g_errorJump = nullptr;  // guarded by g_mutex

// The hook's type carries GNU noreturn, which clang counts as part of a function's type (the
// standard [[noreturn]] is not), so only the GNU spelling makes the handler assignable.
__attribute__((noreturn, format(printf, 1, 2))) void OnPciError(char* /*format*/, ...) {
  if (g_errorJump != nullptr) std::longjmp(*g_errorJump, 1);
  std::abort();
}

// A missing pci.ids is reported as a warning; it only means that names are unknown.
__attribute__((format(printf, 1, 2))) void OnPciMessage(char* /*format*/, ...) {}

std::mutex g_mutex;
pci_access* g_access = nullptr;  // created at first use, kept for the process
bool g_broken = false;           // a fatal error left the access object unusable

// Runs with g_mutex held. The access object is only used for name look-ups, so no access
// method is initialised and no hardware is touched.
bool Lookup(const LibpciFunctions& pci, uint32_t vendor, uint32_t device, char* name, size_t size) {
  std::jmp_buf jump;
  if (setjmp(jump) != 0) {
    g_errorJump = nullptr;
    g_broken = true;  // possibly half-loaded: left behind rather than freed
    return false;
  }
  g_errorJump = &jump;
  if (g_access == nullptr) {
    g_access = pci.alloc();
    g_access->error = OnPciError;
    g_access->warning = OnPciMessage;
    g_access->debug = OnPciMessage;
    // Names from pci.ids only: neither udev's database nor a network look-up.
    g_access->id_lookup_mode = PCI_LOOKUP_NO_HWDB;
  }
  const char* const found = pci.lookupName(g_access, name, static_cast<int>(size),
                                           PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_NUMBERS,
                                           static_cast<int>(vendor), static_cast<int>(device));
  g_errorJump = nullptr;
  if (found == nullptr) return false;
  if (found != name) {
    size_t i = 0;
    for (; i + 1 < size && found[i] != '\0'; ++i) name[i] = found[i];
    name[i] = '\0';
  }
  return true;
}

}  // namespace

std::string LookupPciDeviceName(uint32_t vendor, uint32_t device) {
  if (vendor > 0xFFFF || device > 0xFFFF) return {};
  char name[256] = {};
  // Parsing all of pci.ids with libpci costs milliseconds; reading the one vendor's block
  // gives the same name. Only a compressed file is left to libpci.
  const PciIdsFile& ids = MachinePciIds();
  if (const PciIdDatabase* database = ids.database()) {
    const auto found =
        database->Device(static_cast<uint16_t>(vendor), static_cast<uint16_t>(device));
    return found ? LibpciBufferName(*found, sizeof name) : std::string();
  }
  if (!ids.compressed()) return {};
  // Without libpci a compressed file is as good as none: the names are unknown.
  const LibpciFunctions* const pci = MachineLibpci();
  if (pci == nullptr) return {};
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_broken || !Lookup(*pci, vendor, device, name, sizeof name)) return {};
  }
  return name;
}

}  // namespace lanprobe
