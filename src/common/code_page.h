// Conversions between the host's code pages and UTF-8 (code page 932 for Japanese).
#pragma once

#include <string>
#include <string_view>

namespace lanprobe {

/// The text converted to UTF-8: from code page 932 when the current language is
/// "ja", else from the system's ANSI code page (the locale's, UTF-8: unchanged).
std::string ToUtf8(std::string_view text);

/// Code page 932 (Shift-JIS with the Microsoft extensions) to UTF-8.
/// Each byte that does not start a valid character, and an incomplete character
/// at the end, becomes one '?'; the conversion goes on after it.
std::string ShiftJisToUtf8(std::string_view text);

/// UTF-8 to code page 932. A character that code page 932 cannot hold becomes
/// one '?', and so does each ill-formed piece: the longest start of a character
/// that is still well formed (also at the end of the text), else a single byte.
/// The conversion goes on after it.
std::string Utf8ToShiftJis(std::string_view text);

}  // namespace lanprobe
