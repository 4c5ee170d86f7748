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
  std::error_code ec;
  const fs::path device = fs::canonical(interfaceDirectory + "/device", ec);
  if (ec) return std::nullopt;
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

// The identity as Windows writes a PCI hardware ID, so that its decoding applies unchanged.
std::string HardwareId(const fs::path& function) {
  const std::string dir = function.string();
  const auto vendor = ReadHexFile(dir + "/vendor");
  const auto device = ReadHexFile(dir + "/device");
  const auto subVendor = ReadHexFile(dir + "/subsystem_vendor");
  const auto subDevice = ReadHexFile(dir + "/subsystem_device");
  const auto revision = ReadHexFile(dir + "/revision");
  if (!vendor || !device || !subVendor || !subDevice || !revision) return {};
  char text[64];
  std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X",
                *vendor & 0xFFFFu, *device & 0xFFFFu, *subDevice & 0xFFFFu, *subVendor & 0xFFFFu,
                *revision & 0xFFu);
  return text;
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

std::vector<AdapterRecord> Enumerate() {
  const std::string classDirectory = SysrootPath("/sys/class/net");
  std::error_code ec;
  const fs::path sysTree = fs::canonical(SysrootPath("/sys"), ec);
  if (ec) return {};

  std::vector<std::string> names;
  fs::directory_iterator it(classDirectory, ec);
  for (size_t seen = 0; !ec && it != fs::directory_iterator() && seen < kMaxInterfaces;
       it.increment(ec), ++seen) {
    std::string name = it->path().filename().string();
    if (IsInterfaceName(name)) names.push_back(std::move(name));
  }

  const std::map<std::string, std::string> addresses = Ipv4Addresses();
  std::vector<Found> found;
  for (const std::string& name : names) {
    const std::string directory = InterfaceDirectory(name);
    const std::optional<fs::path> function = PciFunctionOf(directory, sysTree);
    if (!function) continue;  // loopback, bridges, veth, USB: not adapters of this component
    Found entry;
    AdapterRecord& record = entry.record;
    record.macAddress = ReadAdapterMac(name);
    if (record.macAddress.empty()) continue;
    record.interfaceName = name;
    entry.ifindex = ReadDecimalFile(directory + "/ifindex");
    record.linkActive = ReadLinkActive(name);
    record.linkSpeedMbps = ReadLinkSpeed(name);
    record.pciAddress = function->filename().string();
    if (const std::optional<PciLocation> location = ParsePciAddress(record.pciAddress)) {
      record.bus = location->bus;
      record.device = location->device;
      record.function = location->function;
    }
    record.hardwareId = HardwareId(*function);
    if (const auto address = addresses.find(name);
        address != addresses.end() && IsLiveInterface(name)) {
      record.ipAddress = address->second;
    }
    record.dhcpServer = FindDhcpServer(name);
    record.devicePath = directory;
    found.push_back(std::move(entry));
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
    // The kernel writes -1 (or UINT32_MAX on older kernels) while the speed is unknown.
    const std::optional<int64_t> speed =
        ReadDecimalFile(InterfaceDirectory(interfaceName) + "/speed");
    if (!speed || *speed <= 0 || *speed >= std::numeric_limits<uint32_t>::max()) return 0;
    return static_cast<uint32_t>(*speed);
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
