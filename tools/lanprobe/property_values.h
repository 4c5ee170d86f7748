// Adapter property values as typed JSON: the property's meaning decides its type, so a
// script sees the same type for a property on every machine.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lanprobe::cli {

/// How a property's text is read: counters, bus numbers and speeds are numbers, link and
/// boot flags are booleans; addresses, IDs such as "8086" and revisions stay text.
enum class PropertyKind {
  kText,
  kInteger,    ///< decimal
  kBoolean,    ///< "Active"/"Inactive", "1"/"0", "yes"/"no", "true"/"false", "on"/"off"
  kGigabits,   ///< "2.5Gbits": the number of gigabits per second
  kLaneCount,  ///< "x4": the number of lanes
};

/// The kind of the property named `name`; `logical` is its marker for a yes-or-no property.
PropertyKind KindOfProperty(const std::string& name, bool logical = false);
/// `value` read as `kind`; nullopt when the text does not fit, so that one odd value
/// leaves out that property alone.
std::optional<nlohmann::ordered_json> ReadPropertyValue(PropertyKind kind,
                                                        const std::string& value);
/// A decimal integer (optionally signed) filling the whole text; nullopt otherwise.
std::optional<nlohmann::ordered_json> ReadInteger(const std::string& text);

}  // namespace lanprobe::cli
