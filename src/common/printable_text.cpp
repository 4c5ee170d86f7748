// Bytes from a peer made safe to print.
#include "common/printable_text.h"

#include <algorithm>

#include "common/utf8.h"

namespace lanprobe {
namespace {

void AppendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    out.append("\\x");
    out.push_back(kDigits[value >> 4]);
    out.push_back(kDigits[value & 0x0F]);
  }
}

// The backslash is escaped too, so that a shown "\x1B" always stands for one byte.
bool ShownAsIs(char32_t character) {
  if (character < 0x20 || character == 0x7F || character == '\\') return false;
  return character < 0x80 || character > 0x9F;  // C1 controls: some terminals obey them
}

}  // namespace

std::string PrintableText(std::string_view bytes, size_t limit) {
  const std::string_view shown = bytes.substr(0, std::min(limit, bytes.size()));
  std::string text;
  text.reserve(shown.size());
  for (size_t at = 0; at < shown.size();) {
    const Utf8Sequence sequence = DecodeUtf8(shown, at);
    const size_t length = sequence.length == 0 ? 1 : sequence.length;
    const std::string_view piece = shown.substr(at, length);
    if (sequence.length != 0 && ShownAsIs(sequence.codePoint)) {
      text.append(piece);
    } else {
      AppendEscaped(text, piece);
    }
    at += length;
  }
  if (shown.size() < bytes.size()) text.append("...");
  return text;
}

}  // namespace lanprobe
