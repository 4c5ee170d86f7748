// Finding the adapter a user means by any of its names or its MAC address.
#include "device_names.h"

#include <cctype>

namespace lanprobe::cli {
namespace {

bool IsHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Groups of `size` hexadecimal digits, `count` of them, joined by `separator`.
bool HasGroups(const std::string& text, size_t count, size_t size, char separator) {
  // The length must match exactly before any character is checked. For example, six groups of two
  // with ':' gives 6*2+5 = 17, the length of 00:10:18:ab:cd:ef.
  if (text.size() != count * size + (count - 1)) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Every (size+1)-th character must be the separator. With size 2 these are indexes 2, 5, 8 and
    // so on. With one group of 12, (i+1)%13 is never 0 for i below 12, so the separator is never
    // required.
    const bool separatorPlace = (i + 1) % (size + 1) == 0;
    if (separatorPlace ? text[i] != separator : !IsHex(text[i])) return false;
  }
  return true;
}

std::string Unseparated(const std::string& text) {
  std::string digits;
  for (char c : text) {
    // Separators are dropped and digits upper-cased, so 00-10-18-ab-cd-ef and 0010.18AB.CDEF both
    // become 001018ABCDEF.
    if (IsHex(c)) digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return digits;
}

std::string NoAdapter(const std::string& argument, const std::vector<DeviceRow>& devices) {
  std::string error = "no adapter is named ";
  error.append(argument).append(" (by the component's name, the kernel's or its MAC address)");
  if (devices.empty()) return error.append("; this machine has none");
  return error.append("; known: ").append(KnownDeviceNames(devices));
}

}  // namespace

std::string CanonicalMac(const std::string& text) {
  if (HasGroups(text, 6, 2, ':') || HasGroups(text, 6, 2, '-') || HasGroups(text, 3, 4, '.') ||
      HasGroups(text, 1, 12, ' ')) {
    return Unseparated(text);
  }
  return {};
}

const DeviceRow* FindDevice(const std::vector<DeviceRow>& devices, const std::string& argument,
                            std::string& error) {
  // An empty argument is refused up front; otherwise the interface-name loop would match any
  // adapter whose kernel name is empty. It is shown as '' so the message reads sensibly.
  if (argument.empty()) {
    error = NoAdapter("''", devices);
    return nullptr;
  }
  // Exact, case-sensitive matches. The component's names are searched in full before any kernel
  // name, so a string that is one adapter's name and another's kernel name picks the first
  // adapter.
  for (const DeviceRow& device : devices) {
    if (device.name == argument) return &device;
  }
  for (const DeviceRow& device : devices) {
    if (device.interfaceName == argument) return &device;
  }
  const std::string mac = CanonicalMac(argument);
  const DeviceRow* match = nullptr;
  if (!mac.empty()) {
    for (const DeviceRow& device : devices) {
      // An adapter whose MAC text is in no known spelling canonicalizes to empty and can never
      // equal the non-empty mac.
      if (CanonicalMac(device.mac) != mac) continue;
      // A second adapter with the same address is an ambiguity error rather than a pick of the
      // first.
      if (match != nullptr) {
        error = "the MAC address ";
        error.append(argument).append(" belongs to more than one adapter (");
        error.append(DeviceLabel(*match)).append(", ").append(DeviceLabel(device));
        error.append("); name one of them");
        return nullptr;
      }
      match = &device;
    }
  }
  if (match == nullptr) error = NoAdapter(argument, devices);
  return match;
}

std::string DeviceLabel(const DeviceRow& device) {
  // The kernel name is left out when it is unknown or identical, so the label never reads "eth0
  // (eth0)".
  if (device.interfaceName.empty() || device.interfaceName == device.name) return device.name;
  std::string label = device.name;
  return label.append(" (").append(device.interfaceName).append(")");
}

std::string KnownDeviceNames(const std::vector<DeviceRow>& devices) {
  std::string names;
  for (const DeviceRow& device : devices) {
    if (!names.empty()) names += ", ";
    names += DeviceLabel(device);
  }
  return names;
}

}  // namespace lanprobe::cli
