// MAC addresses as an operator types them, turned into the register's own text.
#include "register_mac_text.h"

#include <cctype>
#include <cstddef>

namespace lanprobe::cli {
namespace {

constexpr std::size_t kDigits = 12;

// The digits of `text` when it is groups of `group` hexadecimal digits joined by `separator`
// (no separator: one group of twelve).
std::optional<std::string> DigitsOf(std::string_view text, std::size_t group, char separator) {
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool separatorHere = separator != '\0' && (i + 1) % (group + 1) == 0;
    if (separatorHere) {
      if (text[i] != separator) return std::nullopt;
    } else if (std::isxdigit(static_cast<unsigned char>(text[i])) != 0) {
      digits += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    } else {
      return std::nullopt;
    }
  }
  if (digits.size() != kDigits) return std::nullopt;
  return digits;
}

}  // namespace

std::optional<std::string> RegisterMacText(std::string_view text) {
  std::optional<std::string> digits;
  if (text.size() == 17) {
    digits = DigitsOf(text, 2, text[2] == ':' ? ':' : '-');
  } else if (text.size() == 14) {
    digits = DigitsOf(text, 4, '.');
  } else if (text.size() == kDigits) {
    digits = DigitsOf(text, kDigits, '\0');
  }
  if (!digits) return std::nullopt;
  std::string mac;
  for (std::size_t i = 0; i < kDigits; i += 2) {
    if (!mac.empty()) mac += '-';
    mac.append(*digits, i, 2);
  }
  return mac;
}

}  // namespace lanprobe::cli
