// The two summaries of the hardware-summary library: PCI functions and PCI slots, as XML.
// Identity and revision come from libpci pointed at the sysroot; device names from the
// machine's pci.ids, read directly unless it is compressed.
#include "pci_summary.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include "sysfs_pci.h"
#include "tc/network/linux/pci_ids_file.h"
#include "xml_text.h"

extern "C" {
#include <pci/pci.h>
}

namespace lanprobe::korvex {
namespace {

namespace fs = std::filesystem;

// libpci reports a fatal error through a callback that must not return; the guarded calls
// below jump back to their caller instead of letting the library end the process.
thread_local std::jmp_buf* tPciErrorJump = nullptr;

// GNU noreturn, as in the hook's type: clang counts it as part of the type, unlike [[noreturn]].
__attribute__((noreturn, format(printf, 1, 2))) void OnPciError(char* /*format*/, ...) {
  if (tPciErrorJump != nullptr) std::longjmp(*tPciErrorJump, 1);
  std::abort();
}

// Warnings (a missing optional file) and debug lines are not for the host.
__attribute__((format(printf, 1, 2))) void OnPciMessage(char* /*format*/, ...) {}

// What libpci tells about one function. Plain data, so that a jump out of libpci skips
// no destructor.
struct FunctionIdentity {
  unsigned vendor = 0;
  unsigned device = 0;
  unsigned subVendor = 0;
  unsigned subDevice = 0;
  unsigned revision = 0;
  char name[256] = {};
};

// Opens libpci on <sysroot>/sys/bus/pci; null when it cannot be set up. The access object
// is only created after the caller checked that the devices directory exists, so the
// library's own detection does not fail. `configOnly` reads identities from the
// configuration header instead of the kernel's id files.
pci_access* OpenPci(const char* sysfsPath, bool configOnly) {
  pci_access* volatile access = nullptr;
  std::jmp_buf jump;
  std::jmp_buf* const previous = tPciErrorJump;
  if (setjmp(jump) != 0) {
    // A half-initialised access object cannot be cleaned up safely: it is left behind.
    tPciErrorJump = previous;
    return nullptr;
  }
  tPciErrorJump = &jump;
  access = pci_alloc();
  access->error = OnPciError;
  access->warning = OnPciMessage;
  access->debug = OnPciMessage;
  access->method = PCI_ACCESS_SYS_BUS_PCI;
  access->buscentric = configOnly ? 1 : 0;
  // Names from pci.ids only: neither udev's database nor a network look-up.
  access->id_lookup_mode = PCI_LOOKUP_NO_HWDB;
  char param[] = "sysfs.path";
  pci_set_param(access, param, const_cast<char*>(sysfsPath));
  pci_init(access);
  tPciErrorJump = previous;
  return access;
}

void ClosePci(pci_access* access) {
  std::jmp_buf jump;
  std::jmp_buf* const previous = tPciErrorJump;
  if (setjmp(jump) == 0) {
    tPciErrorJump = &jump;
    pci_cleanup(access);
  }
  tPciErrorJump = previous;
}

// Releases a device after a failed read; the device itself is intact.
void FreeDev(pci_dev* dev) {
  std::jmp_buf jump;
  std::jmp_buf* const previous = tPciErrorJump;
  if (setjmp(jump) == 0) {
    tPciErrorJump = &jump;
    pci_free_dev(dev);
  }
  tPciErrorJump = previous;
}

// Reads `fill` of the function's identity into `out` (the rest is left as it is).
bool ReadIdentity(pci_access* access, const PciAddress& address, unsigned fill,
                  FunctionIdentity& out) {
  pci_dev* volatile dev = nullptr;
  std::jmp_buf jump;
  std::jmp_buf* const previous = tPciErrorJump;
  if (setjmp(jump) != 0) {
    tPciErrorJump = previous;
    if (dev != nullptr) FreeDev(dev);
    return false;
  }
  tPciErrorJump = &jump;
  dev = pci_get_dev(access, static_cast<int>(address.domain), static_cast<int>(address.bus),
                    static_cast<int>(address.device), static_cast<int>(address.function));
  pci_fill_info(dev, static_cast<int>(fill));
  if ((fill & PCI_FILL_IDENT) != 0) {
    out.vendor = dev->vendor_id;
    out.device = dev->device_id;
  }
  if ((fill & PCI_FILL_SUBSYS) != 0) {
    out.subVendor = dev->subsys_vendor_id;
    out.subDevice = dev->subsys_id;
  }
  out.revision = dev->rev_id;
  pci_free_dev(dev);
  tPciErrorJump = previous;
  return true;
}

constexpr unsigned kFullIdentity =
    PCI_FILL_IDENT | PCI_FILL_CLASS | PCI_FILL_CLASS_EXT | PCI_FILL_SUBSYS;

// Device names come from one access object kept for the process, so that pci.ids is parsed
// once rather than on every summary. It is used for nothing else and touches no hardware.
std::mutex gNamesMutex;
pci_access* gNames = nullptr;  // guarded by gNamesMutex
bool gNamesBroken = false;     // a fatal error left it half-loaded: no more names

// The pci.ids name of (vendor, device) into `name` through libpci; empty when unknown.
void LookupDeviceNameWithLibpci(unsigned vendor, unsigned device, char (&name)[256]) {
  name[0] = '\0';
  std::lock_guard<std::mutex> lock(gNamesMutex);
  if (gNamesBroken) return;
  std::jmp_buf jump;
  std::jmp_buf* const previous = tPciErrorJump;
  if (setjmp(jump) != 0) {
    tPciErrorJump = previous;
    gNamesBroken = true;
    name[0] = '\0';
    return;
  }
  tPciErrorJump = &jump;
  if (gNames == nullptr) {
    gNames = pci_alloc();
    gNames->error = OnPciError;
    gNames->warning = OnPciMessage;
    gNames->debug = OnPciMessage;
    // Names from pci.ids only: neither udev's database nor a network look-up.
    gNames->id_lookup_mode = PCI_LOOKUP_NO_HWDB;
  }
  // An unknown device gets no name rather than libpci's made-up "Device 1234".
  const char* const found =
      pci_lookup_name(gNames, name, sizeof name, PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_NUMBERS,
                      static_cast<int>(vendor), static_cast<int>(device));
  tPciErrorJump = previous;
  if (found == nullptr) {
    name[0] = '\0';
  } else if (found != name) {
    std::snprintf(name, sizeof name, "%s", found);
  }
}

// The pci.ids name of (vendor, device) into `name`; empty when unknown. libpci would parse
// the whole file for it; reading the vendor's block gives the same text.
void LookupDeviceName(unsigned vendor, unsigned device, char (&name)[256]) {
  name[0] = '\0';
  const PciIdsFile& ids = MachinePciIds();
  const PciIdDatabase* database = ids.database();
  if (database == nullptr) {
    if (ids.compressed()) LookupDeviceNameWithLibpci(vendor, device, name);
    return;
  }
  const auto found = database->Device(static_cast<uint16_t>(vendor), static_cast<uint16_t>(device));
  if (!found) return;
  const std::string text = LibpciBufferName(*found, sizeof name);
  std::snprintf(name, sizeof name, "%s", text.c_str());
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value & 0xFFFFu);
  return text;
}

void AppendProperty(std::string& out, std::string_view name, std::string_view caption,
                    std::string_view value) {
  out += "<property";
  AppendAttribute(out, "name", name);
  AppendAttribute(out, "caption", caption);
  AppendAttribute(out, "value", value);
  out += "/>";
}

void AppendStructure(std::string& out, const PciAddress& address, const FunctionIdentity& id,
                     const std::string& slot, const std::optional<PciAddress>& bridge) {
  out += "<structure";
  AppendAttribute(out, "name", "pciDevice");
  AppendAttribute(out, "description", id.name);
  out += '>';
  AppendProperty(out, "bus", "Bus", std::to_string(address.bus));
  AppendProperty(out, "device", "Device", std::to_string(address.device));
  AppendProperty(out, "function", "Function", std::to_string(address.function));
  AppendProperty(out, "vendorID", "Vendor ID", Hex(id.vendor, 4));
  AppendProperty(out, "deviceID", "Device ID", Hex(id.device, 4));
  AppendProperty(out, "subVendorID", "Subsystem Vendor ID", Hex(id.subVendor, 4));
  AppendProperty(out, "subsystemID", "Subsystem ID", Hex(id.subDevice, 4));
  if (!slot.empty()) AppendProperty(out, "slotNumber", "Slot Number", slot);
  if (bridge) {
    AppendProperty(out, "primaryBusNumber", "Primary Bus Number", std::to_string(bridge->bus));
    AppendProperty(out, "primaryDevNumber", "Primary Device Number",
                   std::to_string(bridge->device));
    AppendProperty(out, "primaryFunNumber", "Primary Function Number",
                   std::to_string(bridge->function));
  }
  const std::string osDeviceId = "PCI\\VEN_" + Hex(id.vendor, 4) + "&DEV_" + Hex(id.device, 4) +
                                 "&SUBSYS_" + Hex(id.subDevice, 4) + Hex(id.subVendor, 4) +
                                 "&REV_" + Hex(id.revision, 2) + "\\" + address.Name();
  AppendProperty(out, "osDeviceID", "OS Device ID", osDeviceId);
  out += "</structure>";
}

}  // namespace

std::string BuildPciSummary(const fs::path& sysroot) {
  const std::vector<PciAddress> functions = ListPciFunctions(sysroot);
  if (functions.empty()) return "<PCISummary/>";
  const std::string sysfsPath = (sysroot / "sys/bus/pci").string();
  pci_access* const access = OpenPci(sysfsPath.c_str(), false);
  if (access == nullptr) return "<PCISummary/>";
  pci_access* configAccess = nullptr;

  const std::vector<PciSlot> slots = ListPciSlots(sysroot);
  std::string out = "<PCISummary>";
  bool any = false;
  for (const PciAddress& address : functions) {
    FunctionIdentity id;
    // The kernel's id files are preferred (they carry its fix-ups); a function without
    // them, or with one libpci would read as 0 ("", "0xZZZZ"), is read from its configuration
    // header, and one unreadable either way is left out.
    // Well-formed id files read as libpci would read them, so libpci is only asked for
    // the revision (class and revision files, or the header when the revision file is
    // missing).
    bool read = false;
    if (const std::optional<IdFileValues> files = ReadIdFiles(sysroot, address)) {
      id.vendor = files->vendor;
      id.device = files->device;
      id.subVendor = files->subVendor;
      id.subDevice = files->subDevice;
      read = ReadIdentity(access, address, PCI_FILL_CLASS_EXT, id);
    }
    if (!read) {
      if (configAccess == nullptr) configAccess = OpenPci(sysfsPath.c_str(), true);
      if (configAccess != nullptr) {
        read = ReadIdentity(configAccess, address, kFullIdentity, id = {});
      }
    }
    if (!read) continue;
    LookupDeviceName(id.vendor, id.device, id.name);
    AppendStructure(out, address, id, SlotOf(slots, address), UpstreamBridge(sysroot, address));
    any = true;
  }
  if (configAccess != nullptr) ClosePci(configAccess);
  ClosePci(access);
  if (!any) return "<PCISummary/>";
  out += "</PCISummary>";
  return out;
}

std::string BuildPciSlotSummary(const fs::path& sysroot) {
  const std::vector<PciSlot> slots = ListPciSlots(sysroot);
  if (slots.empty()) return "<PCISlotSummary/>";
  std::string out = "<PCISlotSummary>";
  for (const PciSlot& slot : slots) {
    out += "<slot";
    AppendAttribute(out, "name", slot.name);
    AppendAttribute(out, "address", slot.address);
    out += "/>";
  }
  out += "</PCISlotSummary>";
  return out;
}

}  // namespace lanprobe::korvex
