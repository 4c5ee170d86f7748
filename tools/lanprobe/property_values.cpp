// Adapter property values as typed JSON.
#include "property_values.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "common/text_helpers.h"
#include "tc/network/interface_counters.h"

namespace lanprobe::cli {
namespace {

// Numbers by meaning: PCI addresses, slot, resources, link speed and lease times; the
// kernel's traffic counters as well (kInterfaceCounterNames).
constexpr std::string_view kIntegerProperties[] = {
    "Bus",
    "Dev",
    "Func",
    "Slot",
    "IRQ",
    "Port",
    "Speed",
    "DHCPRenew",
    "DHCPRebind",
    "slotNumber",
    "primaryBusNumber",
    "primaryDevNumber",
    "primaryFunNumber",
};

// These names are always read as booleans, whatever their text.
constexpr std::string_view kBooleanProperties[] = {"linkStatus", "onBoot"};

// Takes any array whose elements convert to string_view, so kInterfaceCounterNames fits as well.
// Matching is exact and case-sensitive.
template <typename Name, size_t N>
bool Contains(const Name (&names)[N], const std::string& name) {
  for (std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

// Case is ignored, so "ACTIVE" and "Off" are read too. Any other word gives nullopt, not false.
std::optional<nlohmann::ordered_json> ReadBoolean(const std::string& text) {
  for (const char* yes : {"Active", "1", "yes", "true", "on"}) {
    if (comparenocase(text, yes) == 0) return nlohmann::ordered_json(true);
  }
  for (const char* no : {"Inactive", "0", "no", "false", "off"}) {
    if (comparenocase(text, no) == 0) return nlohmann::ordered_json(false);
  }
  return std::nullopt;
}

// The number before `suffix`, which must end the text.
std::optional<double> NumberBefore(std::string_view text, std::string_view suffix) {
  // The `<=` requires at least one character before the suffix, so "Gbits" alone is refused.
  if (text.size() <= suffix.size() || text.substr(text.size() - suffix.size()) != suffix) {
    return std::nullopt;
  }
  text.remove_suffix(suffix.size());
  double number = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::fixed);
  // Fixed format and the full-length check refuse "1e3Gbits" and "2.5 Gbits" (the parse stops at
  // the blank). "2.5Gbits" gives 2.5, and negative numbers are refused.
  if (error != std::errc() || end != text.data() + text.size() || number < 0) return std::nullopt;
  return number;
}

}  // namespace

PropertyKind KindOfProperty(const std::string& name, bool logical) {
  // The logical flag outranks the name lists, so a logical property is read as a boolean even when
  // its name is an integer one.
  if (logical || Contains(kBooleanProperties, name)) return PropertyKind::kBoolean;
  if (Contains(kIntegerProperties, name) || Contains(kInterfaceCounterNames, name)) {
    return PropertyKind::kInteger;
  }
  if (name == "NegotiatedLinkSpeed") return PropertyKind::kGigabits;
  if (name == "NegotiatedLinkWidth") return PropertyKind::kLaneCount;
  return PropertyKind::kText;
}

std::optional<nlohmann::ordered_json> ReadInteger(const std::string& text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (text.empty()) return std::nullopt;
  // A leading '-' takes the signed path. Everything else is parsed unsigned, so counters above the
  // int64 range still fit. "+5" and leading blanks are refused because from_chars accepts neither.
  if (text[0] == '-') {
    int64_t number = 0;
    const auto [stop, error] = std::from_chars(begin, end, number);
    if (error != std::errc() || stop != end) return std::nullopt;
    return nlohmann::ordered_json(number);
  }
  uint64_t number = 0;
  const auto [stop, error] = std::from_chars(begin, end, number);
  if (error != std::errc() || stop != end) return std::nullopt;
  return nlohmann::ordered_json(number);
}

std::optional<nlohmann::ordered_json> ReadPropertyValue(PropertyKind kind,
                                                        const std::string& value) {
  // nullopt means the text does not fit its kind; text properties always succeed.
  switch (kind) {
    case PropertyKind::kText:
      return nlohmann::ordered_json(value);
    case PropertyKind::kInteger:
      return ReadInteger(value);
    case PropertyKind::kBoolean:
      return ReadBoolean(value);
    case PropertyKind::kGigabits:
      if (const std::optional<double> number = NumberBefore(value, "Gbits")) {
        return nlohmann::ordered_json(*number);
      }
      return std::nullopt;
    case PropertyKind::kLaneCount:
      // "x16" gives 16. A bare "x" and an upper-case "X16" are refused.
      if (value.size() > 1 && value[0] == 'x') return ReadInteger(value.substr(1));
      return std::nullopt;
  }
  // Reached only for a value outside the listed enumerators.
  return std::nullopt;
}

}  // namespace lanprobe::cli
