// What the hardware-summary library reads from sysfs itself: function addresses, their
// upstream bridges and the physical slots.
#include "sysfs_pci.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "pci_ids/linux/resolved_path.h"

namespace lanprobe::korvex {
namespace {

namespace fs = std::filesystem;

// Slot address files hold one short line; anything longer is not a slot address.
constexpr std::size_t kMaxSlotAddress = 64;
// An id file holds "0x" and four digits; room for a little more tells an odd one.
constexpr std::size_t kMaxIdText = 16;
// A sysfs directory with more entries than this is not a machine we can describe.
constexpr std::size_t kMaxEntries = 65536;

// Parses minDigits to maxDigits hexadecimal digits from the front of `text`.
bool ParseHex(std::string_view& text, std::size_t minDigits, std::size_t maxDigits,
              uint32_t& value) {
  std::size_t n = 0;
  value = 0;
  while (n < text.size() && n < maxDigits) {
    const char c = text[n];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      break;
    }
    value = value * 16 + digit;
    ++n;
  }
  if (n < minDigits) return false;
  text.remove_prefix(n);
  return true;
}

bool Expect(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// domain:bus:device, the form of a slot's address file. A slot that the kernel registered
// for no particular device (a placeholder) shows domain:bus only; it holds the whole bus.
struct SlotAddress {
  uint32_t domain = 0;
  uint32_t bus = 0;
  std::optional<uint32_t> device;
};

std::optional<SlotAddress> ParseSlotAddress(std::string_view text) {
  SlotAddress address;
  if (!ParseHex(text, 4, 8, address.domain) || !Expect(text, ':') ||
      !ParseHex(text, 2, 2, address.bus)) {
    return std::nullopt;
  }
  if (text.empty()) return address;
  uint32_t device = 0;
  if (!Expect(text, ':') || !ParseHex(text, 2, 2, device) || !text.empty()) return std::nullopt;
  address.device = device;
  return address;
}

// The first line of a small attribute file, without trailing blanks; empty when it cannot be
// read. Opening never blocks, whatever the tree holds in place of the file.
std::string ReadFirstLine(int directory, const char* file, std::size_t limit) {
  const int fd = ::openat(directory, file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::string text(limit, '\0');
  const ssize_t got = ::read(fd, text.data(), limit);
  ::close(fd);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  const auto end = text.find_first_of(std::string_view("\r\n\0", 3));
  if (end != std::string::npos) text.resize(end);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// The number in a whole attribute file that holds "0x", one to `maxDigits` hexadecimal digits
// and at most a line end, as the kernel writes them; nothing for any other content.
std::optional<uint32_t> ReadHexAttribute(int directory, const char* file, std::size_t maxDigits) {
  const int fd = ::openat(directory, file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  char buffer[kMaxIdText];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  // A full buffer may be only the start of a longer file.
  if (got <= 0 || static_cast<std::size_t>(got) >= sizeof buffer) return std::nullopt;
  std::string_view text(buffer, static_cast<std::size_t>(got));
  if (text.back() == '\n') text.remove_suffix(1);
  uint32_t value = 0;
  if (!(text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))) {
    return std::nullopt;
  }
  text.remove_prefix(2);
  if (!ParseHex(text, 1, maxDigits, value) || !text.empty()) return std::nullopt;
  return value;
}

// A function's directory, opened once for the reads of its attribute files: each file is then
// found in it, not by walking the whole path and its link again.
class FunctionDirectory {
 public:
  FunctionDirectory(const fs::path& sysroot, const PciAddress& function)
      : fd_(::open((sysroot / "sys/bus/pci/devices" / function.Name()).c_str(),
                   O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~FunctionDirectory() {
    if (fd_ >= 0) ::close(fd_);
  }
  FunctionDirectory(const FunctionDirectory&) = delete;
  FunctionDirectory& operator=(const FunctionDirectory&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A name of nothing but blanks and control bytes shows as no name at all.
bool IsVisibleName(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7F;
  });
}

bool IsNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Slot names are mostly numbers: "2" comes before "10".
bool SlotNameLess(const std::string& a, const std::string& b) {
  if (IsNumber(a) && IsNumber(b)) {
    const std::string_view x =
        std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string_view y =
        std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
    if (x.size() != y.size()) return x.size() < y.size();
    if (x != y) return x < y;
    return a < b;
  }
  if (IsNumber(a) != IsNumber(b)) return IsNumber(a);
  return a < b;
}

}  // namespace

std::string PciAddress::Name() const {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%02x:%02x.%u", domain, bus, device, function);
  return text;
}

std::optional<PciAddress> ParsePciAddress(std::string_view text) {
  PciAddress address;
  if (!ParseHex(text, 4, 8, address.domain) || !Expect(text, ':') ||
      !ParseHex(text, 2, 2, address.bus) || !Expect(text, ':') ||
      !ParseHex(text, 2, 2, address.device) || !Expect(text, '.') || text.size() != 1 ||
      text.front() < '0' || text.front() > '7') {
    return std::nullopt;
  }
  address.function = static_cast<uint32_t>(text.front() - '0');
  if (address.device > 0x1F) return std::nullopt;
  return address;
}

std::vector<PciAddress> ListPciFunctions(const fs::path& sysroot) {
  std::vector<PciAddress> functions;
  std::error_code error;
  fs::directory_iterator it(sysroot / "sys/bus/pci/devices", error);
  for (; !error && it != fs::directory_iterator() && functions.size() < kMaxEntries;
       it.increment(error)) {
    const auto address = ParsePciAddress(it->path().filename().string());
    // A dangling link names no function that could be described.
    if (address && fs::is_directory(it->path(), error)) functions.push_back(*address);
    error.clear();
  }
  std::sort(functions.begin(), functions.end());
  functions.erase(std::unique(functions.begin(), functions.end()), functions.end());
  return functions;
}

std::optional<PciAddress> UpstreamBridge(const fs::path& sysroot, const PciAddress& function) {
  const std::optional<fs::path> real =
      ResolvedPath((sysroot / "sys/bus/pci/devices" / function.Name()).string());
  if (!real) return std::nullopt;
  return ParsePciAddress(real->parent_path().filename().string());
}

std::optional<IdFileValues> ReadIdFiles(const fs::path& sysroot, const PciAddress& function) {
  const FunctionDirectory dir(sysroot, function);
  if (!dir.ok()) return std::nullopt;
  IdFileValues ids;
  const std::pair<const char*, uint32_t*> files[] = {{"vendor", &ids.vendor},
                                                     {"device", &ids.device},
                                                     {"subsystem_vendor", &ids.subVendor},
                                                     {"subsystem_device", &ids.subDevice}};
  for (const auto& [file, value] : files) {
    const std::string line = ReadFirstLine(dir.fd(), file, kMaxIdText);
    std::string_view text = line;
    if (!(text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))) {
      return std::nullopt;
    }
    text.remove_prefix(2);
    if (!ParseHex(text, 1, 4, *value) || !text.empty()) return std::nullopt;
  }
  return ids;
}

std::optional<uint8_t> ReadRevisionFile(const fs::path& sysroot, const PciAddress& function) {
  const FunctionDirectory dir(sysroot, function);
  if (!dir.ok() || !ReadHexAttribute(dir.fd(), "class", 6)) return std::nullopt;
  const std::optional<uint32_t> revision = ReadHexAttribute(dir.fd(), "revision", 2);
  if (!revision) return std::nullopt;
  return static_cast<uint8_t>(*revision);
}

bool HasWellFormedIdFiles(const fs::path& sysroot, const PciAddress& function) {
  return ReadIdFiles(sysroot, function).has_value();
}

std::vector<PciSlot> ListPciSlots(const fs::path& sysroot) {
  std::vector<PciSlot> slots;
  std::error_code error;
  fs::directory_iterator it(sysroot / "sys/bus/pci/slots", error);
  for (; !error && it != fs::directory_iterator() && slots.size() < kMaxEntries;
       it.increment(error)) {
    PciSlot slot;
    slot.name = it->path().filename().string();
    if (slot.name.empty() || slot.name.front() == '.') continue;
    slot.address = ReadFirstLine(AT_FDCWD, (it->path() / "address").c_str(), kMaxSlotAddress);
    slots.push_back(std::move(slot));
  }
  std::sort(slots.begin(), slots.end(),
            [](const PciSlot& a, const PciSlot& b) { return SlotNameLess(a.name, b.name); });
  return slots;
}

std::string SlotOf(const std::vector<PciSlot>& slots, const PciAddress& function) {
  for (const PciSlot& slot : slots) {
    const auto address = ParseSlotAddress(slot.address);
    if (address && IsVisibleName(slot.name) && address->domain == function.domain &&
        address->bus == function.bus && (!address->device || *address->device == function.device)) {
      return slot.name;
    }
  }
  return {};
}

}  // namespace lanprobe::korvex
