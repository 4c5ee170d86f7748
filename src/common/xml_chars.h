// Locale-independent byte classes of the XML model and parser, from one 256-entry table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lanprobe::xml_chars {

enum CharClass : uint8_t {
  kWhitespace = 1 << 0,   ///< tab, line feed, carriage return, space (not VT or FF)
  kValidText = 1 << 1,    ///< tab, line feed, carriage return and 32..254
  kBadNameStart = 1 << 2  ///< decimal digit or ASCII punctuation: cannot start a name
};

constexpr std::array<uint8_t, 256> MakeClassTable() {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    uint8_t flags = 0;
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') flags |= kWhitespace;
    if (c == '\t' || c == '\n' || c == '\r' || (c >= 32 && c <= 254)) flags |= kValidText;
    const bool digit = c >= '0' && c <= '9';
    const bool punct = (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
                       (c >= 123 && c <= 126);
    if (digit || punct) flags |= kBadNameStart;
    table[static_cast<size_t>(c)] = flags;
  }
  return table;
}

inline constexpr std::array<uint8_t, 256> kClassTable = MakeClassTable();

constexpr bool Has(char c, uint8_t flags) {
  return (kClassTable[static_cast<unsigned char>(c)] & flags) != 0;
}
constexpr bool IsWhitespace(char c) {
  return Has(c, kWhitespace);
}
constexpr bool IsValidText(char c) {
  return Has(c, kValidText);
}
/// Names must not start with a digit or punctuation; an empty name passes this test.
constexpr bool IsBadName(std::string_view name) {
  return !name.empty() && Has(name.front(), kBadNameStart);
}

/// Length of the leading run of valid text characters.
constexpr size_t ValidTextLength(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsValidText(text[i])) ++i;
  return i;
}

}  // namespace lanprobe::xml_chars
