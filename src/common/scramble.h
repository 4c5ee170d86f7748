// Keeps stored text unreadable to the eye: a byte-wise shift by a repeating key.
#pragma once

#include <span>
#include <string_view>

namespace lanprobe {

/// Adds key byte (i mod key length) to byte i, modulo 256, counting from the first byte.
void Scramble(std::span<char> data);
/// Subtracts them again. The whole span is transformed: a scrambled byte may be NUL.
void Unscramble(std::span<char> data);

/// The key in use, chosen when first needed: the setting LANPROBE_SCRAMBLE_KEY
/// when it is set and not empty, otherwise the built-in key.
std::string_view ScrambleKey();
/// The key a value of LANPROBE_SCRAMBLE_KEY selects (null or empty: the built-in
/// key of 67 printable characters; any other length is used as it is).
std::string_view SelectScrambleKey(const char* setting);

}  // namespace lanprobe
