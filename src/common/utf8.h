// Reading UTF-8: well-formed sequences only (RFC 3629), for texts that come from outside.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace lanprobe {

/// One character read from UTF-8 text.
struct Utf8Sequence {
  size_t length = 0;       ///< bytes taken; 0 when the bytes are no well-formed sequence
  char32_t codePoint = 0;  ///< when `length` is not 0
};

/// The sequence that starts at `text[at]`. Length 0 for a stray continuation byte, an
/// overlong form, a surrogate, a value beyond U+10FFFF or a sequence cut short.
Utf8Sequence DecodeUtf8(std::string_view text, size_t at);

/// The number of characters (code points) in the text; nullopt when it is not well-formed.
std::optional<size_t> CountUtf8Characters(std::string_view text);

}  // namespace lanprobe
