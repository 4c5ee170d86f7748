// One test parameter declared once, typed: its name, texts, type, range and default. The
// catalog element and the run's reading of the request both come from the declaration.
#pragma once

#include <string>
#include <string_view>

#include "common/xml_object.h"

namespace lanprobe {

enum class ParameterType { kInt, kBool, kString };

/// Where min and max stand among the catalog element's attributes: hosts read some
/// parameters' attributes in an order of their own, so each parameter keeps the one it has.
enum class RangePlace {
  kNone,          ///< no range: name, caption, description, type, defaultValue
  kBeforeType,    ///< … description, min, max, type, defaultValue
  kAfterType,     ///< … description, type, min, max, defaultValue
  kAfterDefault,  ///< … description, type, defaultValue, min, max
};

struct ParameterSpec {
  const char* name;
  /// Both texts are translated when the element is written.
  const char* caption;
  const char* description;
  ParameterType type;
  /// nullptr: the element has no defaultValue (the host must not offer one).
  const char* defaultValue;
  int min = 0;
  int max = 0;
  RangePlace range = RangePlace::kNone;

  /// The default as a number: its leading decimal digits (0 without any).
  constexpr int DefaultNumber() const {
    int number = 0;
    for (const char* c = defaultValue; c != nullptr && *c >= '0' && *c <= '9'; ++c) {
      number = number * 10 + (*c - '0');
    }
    return number;
  }

  /// The `parameter` element of the catalog.
  XmlObject Element() const;
  /// The same with a default known only at run time (an adapter's own).
  XmlObject Element(std::string_view defaultValue) const;
  /// The request's attribute of this name; the default when the request has none.
  std::string Read(const XmlObject& request) const;
};

/// The retries every test but a ROM test takes, read by the run itself.
inline constexpr ParameterSpec kRetriesParameter{"retries",
                                                 "Retries",
                                                 "Number of retries if test fails",
                                                 ParameterType::kInt,
                                                 "1",
                                                 0,
                                                 5,
                                                 RangePlace::kAfterType};

}  // namespace lanprobe
