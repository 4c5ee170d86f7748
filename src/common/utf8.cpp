// Reading UTF-8, well-formed sequences only.
#include "common/utf8.h"

namespace lanprobe {

Utf8Sequence DecodeUtf8(std::string_view text, size_t at) {
  if (at >= text.size()) return {};
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {1, lead};
  size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;  // below this, the same value has a shorter (overlong) form
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    smallest = 0x10000;
  } else {
    return {};  // a continuation byte, or a lead that no valid character has
  }
  if (text.size() - at < length) return {};
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {};
    value = (value << 6) | (next & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {length, value};
}

std::optional<size_t> CountUtf8Characters(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++count) {
    const Utf8Sequence sequence = DecodeUtf8(text, at);
    if (sequence.length == 0) return std::nullopt;
    at += sequence.length;
  }
  return count;
}

}  // namespace lanprobe
