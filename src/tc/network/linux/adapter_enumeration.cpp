// The machine's network adapters from sysfs: every interface with a PCI function behind it.
#include "tc/network/adapter_enumeration.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>

#include "common/debug_log.h"
#include "common/sysroot.h"
#include "common/text_helpers.h"
#include "tc/network/linux/dhcp_leases.h"
#include "tc/network/linux/mac_address.h"
#include "tc/network/linux/sysfs_net.h"

namespace lanprobe {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxInterfaces = 4096;

struct PciLocation {
  int bus = -1;
  int device = -1;
  int function = -1;
};

bool IsHex(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

int HexValue(std::string_view text) {
  int value = 0;
  for (const char c : text) {
    value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

// "DDDD:BB:DD.F" as the kernel names PCI functions (the domain may be longer, as behind VMD).
std::optional<PciLocation> ParsePciAddress(std::string_view name) {
  const size_t firstColon = name.find(':');
  if (firstColon == std::string_view::npos || firstColon < 4 || firstColon > 8) return std::nullopt;
  const std::string_view rest = name.substr(firstColon + 1);
  if (rest.size() != 7 || rest[2] != ':' || rest[5] != '.') return std::nullopt;
  const std::string_view bus = rest.substr(0, 2);
  const std::string_view device = rest.substr(3, 2);
  const std::string_view function = rest.substr(6, 1);
  if (!IsHex(name.substr(0, firstColon)) || !IsHex(bus) || !IsHex(device) || function[0] < '0' ||
      function[0] > '7') {
    return std::nullopt;
  }
  PciLocation location;
  location.bus = HexValue(bus);
  location.device = HexValue(device);
  location.function = function[0] - '0';
  if (location.device > 0x1F) return std::nullopt;
  return location;
}

bool IsVirtioDeviceName(std::string_view name) {
  constexpr std::string_view kPrefix = "virtio";
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return false;
  return std::all_of(name.begin() + kPrefix.size(), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The PCI function behind an interface: its device itself, or the virtio-pci function that
// a virtio-net device sits on. Deeper ancestry does not count: a USB adapter also has a PCI
// function above it (the USB controller), but that function is not the adapter. Only
// directories inside the sysroot's sys tree are considered.
std::optional<fs::path> PciFunctionOf(const std::string& interfaceDirectory,
                                      const fs::path& sysTree) {
  const std::optional<fs::path> resolved = ResolvedPath(interfaceDirectory + "/device");
  if (!resolved) return std::nullopt;
  const fs::path& device = *resolved;
  const std::string bound = sysTree.string() + "/";
  const auto inside = [&](const fs::path& path) {
    return path.string().compare(0, bound.size(), bound) == 0;
  };
  if (!inside(device)) return std::nullopt;
  if (ParsePciAddress(device.filename().string())) return device;
  const fs::path parent = device.parent_path();
  if (IsVirtioDeviceName(device.filename().string()) && inside(parent) &&
      ParsePciAddress(parent.filename().string())) {
    return parent;
  }
  return std::nullopt;
}

// The identity of a PCI function, each id unknown until read.
struct FunctionIds {
  std::optional<uint32_t> vendor, device, subVendor, subDevice, revision;

  bool complete() const { return vendor && device && subVendor && subDevice && revision; }
};

std::optional<uint32_t> IdFile(const std::string& path, uint32_t max) {
  const std::optional<uint32_t> value = ReadHexFile(path);
  if (value && *value <= max) return value;
  return std::nullopt;
}

// The ids a configuration header holds, each only when the header is long enough for it.
FunctionIds IdsFromHeader(const std::string& header) {
  const auto byte = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(header[at]));
  };
  const auto word = [&](size_t at) -> std::optional<uint32_t> {
    if (header.size() < at + 2) return std::nullopt;
    return byte(at) | (byte(at + 1) << 8);
  };
  FunctionIds ids;
  ids.vendor = word(0x00);
  // A function that does not answer reads as all ones.
  if (!ids.vendor || *ids.vendor == 0xFFFF) return {};
  ids.device = word(0x02);
  if (header.size() > 0x08) ids.revision = byte(0x08);
  // Only an endpoint's header (type 0) holds the subsystem ids there.
  if (header.size() > 0x0E && (byte(0x0E) & 0x7F) == 0) {
    ids.subVendor = word(0x2C);
    ids.subDevice = word(0x2E);
  }
  return ids;
}

// Each id comes from its sysfs file, which carries the kernel's fix-ups. A file that is missing
// or odd (older kernels have no `revision`) is replaced by the same field of the
// configuration header, whose first 64 bytes anyone may read.
FunctionIds ReadFunctionIds(const fs::path& function, const std::string& interfaceName) {
  const std::string dir = function.string();
  FunctionIds ids;
  ids.vendor = IdFile(dir + "/vendor", 0xFFFF);
  ids.device = IdFile(dir + "/device", 0xFFFF);
  ids.subVendor = IdFile(dir + "/subsystem_vendor", 0xFFFF);
  ids.subDevice = IdFile(dir + "/subsystem_device", 0xFFFF);
  ids.revision = IdFile(dir + "/revision", 0xFF);
  if (ids.complete()) return ids;

  constexpr size_t kHeaderBytes = 64;
  const FunctionIds header =
      IdsFromHeader(ReadFileBytes(dir + "/config", kHeaderBytes).value_or(""));
  for (auto field : {&FunctionIds::vendor, &FunctionIds::device, &FunctionIds::subVendor,
                     &FunctionIds::subDevice, &FunctionIds::revision}) {
    if (!(ids.*field)) ids.*field = header.*field;
  }
  DebugPrint("%s: PCI ids of %s unreadable in sysfs, %s from its configuration header\n",
             interfaceName.c_str(), function.filename().c_str(),
             ids.complete() ? "completed" : "not all found");
  return ids;
}

// The identity as Windows writes a PCI hardware ID, so that its decoding applies unchanged. The
// revision is left out when unknown, as Windows' shorter hardware IDs do; without the other
// four ids there is no ID at all.
std::string HardwareId(const FunctionIds& ids) {
  if (!ids.vendor || !ids.device || !ids.subVendor || !ids.subDevice) return {};
  char text[64];
  std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X", *ids.vendor,
                *ids.device, *ids.subDevice, *ids.subVendor);
  std::string id = text;
  if (ids.revision) {
    std::snprintf(text, sizeof text, "&REV_%02X", *ids.revision);
    id += text;
  }
  return id;
}

// First IPv4 address of each live interface of this machine. Only live interfaces (see
// IsLiveInterface) take theirs: a snapshot tree has no addresses.
std::map<std::string, std::string> Ipv4Addresses() {
  std::map<std::string, std::string> addresses;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr || entry->ifa_addr == nullptr ||
        entry->ifa_addr->sa_family != AF_INET) {
      continue;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
      addresses.emplace(entry->ifa_name, text);  // keeps the first
    }
  }
  ::freeifaddrs(list);
  return addresses;
}

struct Found {
  std::optional<int64_t> ifindex;
  AdapterRecord record;
};

// The kernel's enumeration order is ifindex order; a tree without ifindex files falls back
// to the natural order of names, after every interface that has one.
bool EnumeratedBefore(const Found& a, const Found& b) {
  if (a.ifindex && b.ifindex) {
    if (*a.ifindex != *b.ifindex) return *a.ifindex < *b.ifindex;
  } else if (a.ifindex || b.ifindex) {
    return a.ifindex.has_value();
  }
  const int order = naturalcompare(a.record.interfaceName, b.record.interfaceName);
  return order != 0 ? order < 0 : a.record.interfaceName < b.record.interfaceName;
}

// The speed in the interface's `speed` file, given whether it has a link. Without one nothing
// was negotiated, whatever the driver reports: vmxnet3 gives its nominal 1000 with the cable
// out, where most drivers give -1.
uint32_t NegotiatedSpeed(const std::string& interfaceName, bool linkActive) {
  if (!linkActive) return 0;
  // The kernel writes -1 (or UINT32_MAX on older kernels) while the speed is unknown.
  const std::optional<int64_t> speed =
      ReadDecimalFile(InterfaceDirectory(interfaceName) + "/speed");
  if (!speed || *speed <= 0 || *speed >= std::numeric_limits<uint32_t>::max()) return 0;
  return static_cast<uint32_t>(*speed);
}

// What is known of one interface; nothing when it is not an adapter of this component.
std::optional<Found> Describe(const std::string& name, const fs::path& sysTree,
                              const std::map<std::string, std::string>& addresses,
                              const DhcpLeaseFinder& leases) {
  const std::string directory = InterfaceDirectory(name);
  const std::optional<fs::path> function = PciFunctionOf(directory, sysTree);
  if (!function) {
    // Loopback, bridges, veth: not adapters, and not worth a line. An adapter on another bus
    // (USB) has no PCI identity for the component to report; a `device` link that leads
    // nowhere may be an adapter whose device vanished. Both are worth a line.
    std::error_code ec;
    if (fs::is_symlink(directory + "/device", ec)) {
      if (!fs::exists(directory + "/device", ec)) {
        DebugPrint("%s: device link leads nowhere, not listed\n", name.c_str());
      } else {
        const fs::path bus = fs::read_symlink(directory + "/device/subsystem", ec).filename();
        DebugPrint("%s: not a PCI adapter (its device is on the %s bus), not listed\n",
                   name.c_str(), ec || bus.empty() ? "unknown" : bus.c_str());
      }
    }
    return std::nullopt;
  }
  Found entry;
  AdapterRecord& record = entry.record;
  record.macAddress = ReadAdapterMac(name);
  if (record.macAddress.empty()) {
    DebugPrint("%s: MAC NOT FOUND (address unreadable or not six bytes), not listed\n",
               name.c_str());
    return std::nullopt;
  }
  record.interfaceName = name;
  entry.ifindex = ReadDecimalFile(directory + "/ifindex");
  record.linkActive = ReadLinkActive(name);
  record.linkSpeedMbps = NegotiatedSpeed(name, record.linkActive);
  record.pciAddress = function->filename().string();
  if (const std::optional<PciLocation> location = ParsePciAddress(record.pciAddress)) {
    record.bus = location->bus;
    record.device = location->device;
    record.function = location->function;
  }
  record.hardwareId = HardwareId(ReadFunctionIds(*function, name));
  if (const auto address = addresses.find(name);
      address != addresses.end() && IsLiveInterface(name)) {
    record.ipAddress = address->second;
  }
  record.dhcpServer = leases.Find(name, entry.ifindex);
  record.devicePath = directory;
  return entry;
}

std::vector<AdapterRecord> Enumerate() {
  const std::string classDirectory = SysrootPath("/sys/class/net");
  const std::optional<fs::path> resolvedSys = ResolvedPath(SysrootPath("/sys"));
  if (!resolvedSys) return {};
  const fs::path& sysTree = *resolvedSys;
  std::error_code ec;

  std::vector<std::string> names;
  fs::directory_iterator it(classDirectory, ec);
  for (size_t seen = 0; !ec && it != fs::directory_iterator() && seen < kMaxInterfaces;
       it.increment(ec), ++seen) {
    std::string name = it->path().filename().string();
    if (IsInterfaceName(name)) names.push_back(std::move(name));
  }

  const std::map<std::string, std::string> addresses = Ipv4Addresses();
  const DhcpLeaseFinder leases;
  std::vector<Found> found;
  for (const std::string& name : names) {
    try {
      if (std::optional<Found> entry = Describe(name, sysTree, addresses, leases)) {
        found.push_back(std::move(*entry));
      }
    } catch (const std::exception& error) {
      // One interface that cannot be described leaves out that interface only.
      DebugPrint("%s: left out (%s)\n", name.c_str(), error.what());
    }
  }
  std::sort(found.begin(), found.end(), EnumeratedBefore);
  std::vector<AdapterRecord> adapters;
  adapters.reserve(found.size());
  for (Found& entry : found) adapters.push_back(std::move(entry.record));
  return adapters;
}

}  // namespace

std::vector<AdapterRecord> EnumerateAdapters() {
  try {
    return Enumerate();
  } catch (...) {
    return {};  // out of memory while listing: no adapters rather than an escaping exception
  }
}

bool ReadLinkActive(const std::string& interfaceName) {
  try {
    if (!IsInterfaceName(interfaceName)) return false;
    const std::optional<int64_t> carrier =
        ReadDecimalFile(InterfaceDirectory(interfaceName) + "/carrier");
    return carrier == 1;
  } catch (...) {
    return false;
  }
}

uint32_t ReadLinkSpeed(const std::string& interfaceName) {
  try {
    if (!IsInterfaceName(interfaceName)) return 0;
    return NegotiatedSpeed(interfaceName, ReadLinkActive(interfaceName));
  } catch (...) {
    return 0;
  }
}

std::string ReadDhcpServer(const std::string& interfaceName) {
  try {
    return FindDhcpServer(interfaceName);
  } catch (...) {
    return {};
  }
}

}  // namespace lanprobe
