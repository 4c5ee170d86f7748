// XML text helpers of the hardware-summary library: attribute escaping.
#pragma once

#include <string>
#include <string_view>

namespace lanprobe::korvex {

/// Appends `value` to `out` escaped for a double-quoted attribute. Control bytes that
/// XML 1.0 cannot carry, and the byte 0xFF, are dropped; tab, line feed and carriage return
/// become the references the component decodes (`&#09;`, `&#10;`, `&#13;`).
void AppendEscapedAttribute(std::string& out, std::string_view value);

/// Appends ` name="value"` with the value escaped.
void AppendAttribute(std::string& out, std::string_view name, std::string_view value);

}  // namespace lanprobe::korvex
