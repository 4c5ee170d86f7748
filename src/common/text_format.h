// Durations, times and dates written in the conventions of the host's language.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace lanprobe {

// Every formatter follows CurrentLanguage(): "fr", "it", "de", "es", "ja";
// anything else (and no language) is written the English way.

/// Whole seconds as hours, minutes and seconds ("%2d:%02d:%02d" in English).
std::string FormatDuration(uint32_t seconds);
/// "< 1 ms" below a millisecond, whole milliseconds below a second, else
/// FormatDuration of the whole seconds.
std::string FormatElapsed(double seconds);
/// Local time of day of `when` (0: now).
std::string FormatTimeOfDay(std::time_t when = 0);
/// Local date of `when` (0: now) in numbers.
std::string FormatShortDate(std::time_t when = 0);
/// Local date of `when` (0: now) with translated weekday and month names.
std::string FormatLongDate(std::time_t when = 0);

/// `when` as local time in the C library's ctime form without the line feed,
/// "Www Mmm dd hh:mm:ss yyyy" (English names whatever the locale).
std::string CtimeText(std::time_t when);

}  // namespace lanprobe
