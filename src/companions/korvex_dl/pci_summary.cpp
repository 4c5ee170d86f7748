// The two summaries of the hardware-summary library: PCI functions and PCI slots, as XML.
// Identity and revision come from the kernel's files in the sysroot, or from libpci (loaded
// then) where those are missing or odd; device names from the machine's pci.ids, read
// directly unless it is compressed.
#include "pci_summary.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "pci_ids/linux/libpci_library.h"
#include "pci_ids/linux/pci_ids_file.h"
#include "sysfs_pci.h"
#include "xml_text.h"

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
pci_access* OpenPci(const LibpciFunctions& pci, const char* sysfsPath, bool configOnly) {
  pci_access* volatile access = nullptr;
  std::jmp_buf jump;
  std::jmp_buf* const previous = tPciErrorJump;
  if (setjmp(jump) != 0) {
    // A half-initialised access object cannot be cleaned up safely: it is left behind.
    tPciErrorJump = previous;
    return nullptr;
  }
  tPciErrorJump = &jump;
  access = pci.alloc();
  access->error = OnPciError;
  access->warning = OnPciMessage;
  access->debug = OnPciMessage;
  access->method = PCI_ACCESS_SYS_BUS_PCI;
  access->buscentric = configOnly ? 1 : 0;
  // Names from pci.ids only: neither udev's database nor a network look-up.
  access->id_lookup_mode = PCI_LOOKUP_NO_HWDB;
  char param[] = "sysfs.path";
  pci.setParam(access, param, const_cast<char*>(sysfsPath));
  pci.init(access);
  tPciErrorJump = previous;
  return access;
}

void ClosePci(const LibpciFunctions& pci, pci_access* access) {
  std::jmp_buf jump;
  std::jmp_buf* const previous = tPciErrorJump;
  if (setjmp(jump) == 0) {
    tPciErrorJump = &jump;
    pci.cleanup(access);
  }
  tPciErrorJump = previous;
}

// Releases a device after a failed read; the device itself is intact.
void FreeDev(const LibpciFunctions& pci, pci_dev* dev) {
  std::jmp_buf jump;
  std::jmp_buf* const previous = tPciErrorJump;
  if (setjmp(jump) == 0) {
    tPciErrorJump = &jump;
    pci.freeDev(dev);
  }
  tPciErrorJump = previous;
}

// Reads `fill` of the function's identity into `out` (the rest is left as it is).
bool ReadIdentity(const LibpciFunctions& pci, pci_access* access, const PciAddress& address,
                  unsigned fill, FunctionIdentity& out) {
  pci_dev* volatile dev = nullptr;
  std::jmp_buf jump;
  std::jmp_buf* const previous = tPciErrorJump;
  if (setjmp(jump) != 0) {
    tPciErrorJump = previous;
    if (dev != nullptr) FreeDev(pci, dev);
    return false;
  }
  tPciErrorJump = &jump;
  dev = pci.getDev(access, static_cast<int>(address.domain), static_cast<int>(address.bus),
                   static_cast<int>(address.device), static_cast<int>(address.function));
  pci.fillInfo(dev, static_cast<int>(fill));
  if ((fill & PCI_FILL_IDENT) != 0) {
    out.vendor = dev->vendor_id;
    out.device = dev->device_id;
  }
  if ((fill & PCI_FILL_SUBSYS) != 0) {
    out.subVendor = dev->subsys_vendor_id;
    out.subDevice = dev->subsys_id;
  }
  out.revision = dev->rev_id;
  pci.freeDev(dev);
  tPciErrorJump = previous;
  return true;
}

// libpci's two views of the tree for one summary, each opened when a function first needs it:
// the kernel's files, and the configuration headers alone.
class PciAccesses {
 public:
  explicit PciAccesses(std::string sysfsPath) : sysfsPath_(std::move(sysfsPath)) {}
  ~PciAccesses() {
    if (config_ != nullptr) ClosePci(*functions_, config_);
    if (kernel_ != nullptr) ClosePci(*functions_, kernel_);
  }
  PciAccesses(const PciAccesses&) = delete;
  PciAccesses& operator=(const PciAccesses&) = delete;

  /// Null until Kernel or Config answered an access.
  const LibpciFunctions* functions() const { return functions_; }
  /// Null when libpci is missing or cannot be set up.
  pci_access* Kernel() { return Open(false, kernel_, kernelTried_); }
  pci_access* Config() { return Open(true, config_, configTried_); }

 private:
  pci_access* Open(bool configOnly, pci_access*& access, bool& tried) {
    if (!tried) {
      tried = true;
      functions_ = MachineLibpci();
      if (functions_ != nullptr) access = OpenPci(*functions_, sysfsPath_.c_str(), configOnly);
    }
    return access;
  }

  std::string sysfsPath_;
  const LibpciFunctions* functions_ = nullptr;
  pci_access* kernel_ = nullptr;
  pci_access* config_ = nullptr;
  bool kernelTried_ = false;
  bool configTried_ = false;
};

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
  const LibpciFunctions* const pci = MachineLibpci();
  if (pci == nullptr) return;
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
    gNames = pci->alloc();
    gNames->error = OnPciError;
    gNames->warning = OnPciMessage;
    gNames->debug = OnPciMessage;
    // Names from pci.ids only: neither udev's database nor a network look-up.
    gNames->id_lookup_mode = PCI_LOOKUP_NO_HWDB;
  }
  // An unknown device gets no name rather than libpci's made-up "Device 1234".
  const char* const found =
      pci->lookupName(gNames, name, sizeof name, PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_NUMBERS,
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
  PciAccesses pci((sysroot / "sys/bus/pci").string());

  const std::vector<PciSlot> slots = ListPciSlots(sysroot);
  std::string out = "<PCISummary>";
  bool any = false;
  for (const PciAddress& address : functions) {
    FunctionIdentity id;
    // The kernel's id files are preferred (they carry its fix-ups); a function without
    // them, or with one libpci would read as 0 ("", "0xZZZZ"), is read from its configuration
    // header, and one unreadable either way is left out.
    // Well-formed files read as libpci would read them, so libpci is only asked for the
    // revision when its file or the class file is missing or odd (it then reads the header).
    bool read = false;
    if (const std::optional<IdFileValues> files = ReadIdFiles(sysroot, address)) {
      id.vendor = files->vendor;
      id.device = files->device;
      id.subVendor = files->subVendor;
      id.subDevice = files->subDevice;
      if (const std::optional<uint8_t> revision = ReadRevisionFile(sysroot, address)) {
        id.revision = *revision;
        read = true;
      } else if (pci_access* const access = pci.Kernel()) {
        read = ReadIdentity(*pci.functions(), access, address, PCI_FILL_CLASS_EXT, id);
      }
    }
    if (!read) {
      if (pci_access* const access = pci.Config()) {
        read = ReadIdentity(*pci.functions(), access, address, kFullIdentity, id = {});
      }
    }
    if (!read) continue;
    LookupDeviceName(id.vendor, id.device, id.name);
    AppendStructure(out, address, id, SlotOf(slots, address), UpstreamBridge(sysroot, address));
    any = true;
  }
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
