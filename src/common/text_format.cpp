// Durations, times and dates written in the conventions of the host's language.
#include "common/text_format.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/translation.h"

namespace lanprobe {

namespace {

enum class Column { kFrench, kItalian, kGerman, kSpanish, kJapanese, kOther };

Column CurrentColumn() {
  const std::string language = CurrentLanguage();
  if (language == "fr") return Column::kFrench;
  if (language == "it") return Column::kItalian;
  if (language == "de") return Column::kGerman;
  if (language == "es") return Column::kSpanish;
  if (language == "ja") return Column::kJapanese;
  return Column::kOther;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats in two passes: vsnprintf reports the full length even when the 128-byte buffer is too
// small, so longer text is written again into a string of length+1 (room for the NUL), which is
// then cut back to the length; an encoding error, reported as a negative length, gives an empty
// string.
std::string Printf(const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (length < 0) return {};
  if (static_cast<size_t>(length) < sizeof(buffer)) return std::string(buffer, length);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  // The first pass used up the argument list, so it must be started again before the second call.
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(static_cast<size_t>(length));
  return text;
}

// A `when` of 0 means now. If localtime_r fails, every field is zero, so a short English date
// reads "1/0/1900".
std::tm LocalTime(std::time_t when) {
  if (when == 0) when = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) local = std::tm{};
  return local;
}

// Indexes into the name tables, kept in range whatever the C library answers.
int WeekdayIndex(const std::tm& local) {
  // The double modulo also maps a negative value into range: -1 gives (-1 + 7) % 7 = 6.
  return (local.tm_wday % 7 + 7) % 7;
}
int MonthIndex(const std::tm& local) {
  return (local.tm_mon % 12 + 12) % 12;
}

constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

}  // namespace

// 3725 seconds gives hours 1, minutes 2, rest 5: " 1:02:05" in English, "01:02:05" in French,
// "1.02.05" in Italian. Hours are not wrapped at 24, so 90000 seconds gives 25 hours.
std::string FormatDuration(uint32_t seconds) {
  const unsigned hours = seconds / 3600;
  const unsigned minutes = (seconds % 3600) / 60;
  const unsigned rest = seconds % 60;
  switch (CurrentColumn()) {
    case Column::kFrench:
    case Column::kGerman:
    case Column::kSpanish:
      return Printf("%02u:%02u:%02u", hours, minutes, rest);
    case Column::kItalian:
      return Printf("%u.%02u.%02u", hours, minutes, rest);
    case Column::kJapanese:
      return Printf("%u:%02u:%02u", hours, minutes, rest);
    case Column::kOther:
      break;
  }
  return Printf("%2u:%02u:%02u", hours, minutes, rest);
}

std::string FormatElapsed(double seconds) {
  // Written so that NaN falls into the first branch rather than a conversion.
  if (!(seconds >= 0.001)) return "< 1 " + Translate("ms");
  if (seconds < 1.0) {
    // Truncates toward zero: 0.0999 seconds gives 99 ms.
    const int milliseconds = static_cast<int>(seconds * 1000.0);
    return Printf("%d %s", milliseconds, Translate("ms").c_str());
  }
  // Beyond the 32-bit range the conversion would be undefined.
  const uint32_t whole = seconds >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(seconds);
  // Fractions of a second are dropped, so 1.9 seconds is written " 0:00:01" in English.
  return FormatDuration(whole);
}

std::string FormatTimeOfDay(std::time_t when) {
  const std::tm local = LocalTime(when);
  // Hour 0 becomes 12 and hour 13 becomes 1. Since `morning` covers only hours 0 to 11, noon is
  // written 12 PM.
  const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  const bool morning = local.tm_hour < 12;
  switch (CurrentColumn()) {
    case Column::kFrench:
    case Column::kGerman:
      return Printf("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    case Column::kItalian:
      return Printf("%d.%02d.%02d", local.tm_hour, local.tm_min, local.tm_sec);
    case Column::kJapanese:
      return Printf("%d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    case Column::kSpanish:
      return Printf("%02d:%02d:%02d %s", hour12, local.tm_min, local.tm_sec,
                    morning ? "a.m." : "p.m.");
    case Column::kOther:
      break;
  }
  return Printf("%02d:%02d:%02d %s", hour12, local.tm_min, local.tm_sec, morning ? "AM" : "PM");
}

std::string FormatShortDate(std::time_t when) {
  const std::tm local = LocalTime(when);
  const int day = local.tm_mday;
  // tm_mon counts from 0 and tm_year from 1900.
  const int month = local.tm_mon + 1;
  const int year = local.tm_year + 1900;
  switch (CurrentColumn()) {
    case Column::kFrench:
    case Column::kItalian:
    case Column::kSpanish:
      return Printf("%02d/%02d/%04d", day, month, year);
    case Column::kGerman:
      return Printf("%02d.%02d.%04d", day, month, year);
    case Column::kJapanese:
      return Printf("%04d/%02d/%02d", year, month, day);
    case Column::kOther:
      break;
  }
  // The English form puts the month first and pads neither month nor day.
  return Printf("%d/%d/%04d", month, day, year);
}

std::string FormatLongDate(std::time_t when) {
  const std::tm local = LocalTime(when);
  const int day = local.tm_mday;
  const int year = local.tm_year + 1900;
  const Column column = CurrentColumn();
  // The Japanese form returns before the name lookups, so it needs no translated weekday or month
  // names.
  if (column == Column::kJapanese) {
    // Year, month and day marks in code page 932.
    return Printf("%04d\x94\x4E%d\x8C\x8E%d\x93\xFA", year, local.tm_mon + 1, day);
  }
  const std::string weekday = Translate(kWeekdays[WeekdayIndex(local)]);
  const std::string month = Translate(kMonths[MonthIndex(local)]);
  switch (column) {
    case Column::kFrench:
    case Column::kItalian:
      return Printf("%s %d %s %04d", weekday.c_str(), day, month.c_str(), year);
    case Column::kGerman:
      return Printf("%s, %d. %s %04d", weekday.c_str(), day, month.c_str(), year);
    case Column::kSpanish:
      return Printf("%s, %02d de %s de %04d", weekday.c_str(), day, month.c_str(), year);
    // Only kOther reaches this branch, because kJapanese has already returned.
    default:
      break;
  }
  return Printf("%s, %s %02d, %04d", weekday.c_str(), month.c_str(), day, year);
}

// Unlike the formatters above, this calls localtime_r directly, so a `when` of 0 is the epoch
// rather than now. Its names come from fixed tables and are never translated.
std::string CtimeText(std::time_t when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  // On failure the zeroed fields read "Sun Jan  0 00:00:00 1900".
  if (localtime_r(&when, &local) == nullptr) local = std::tm{};
  return Printf("%s %s %2d %02d:%02d:%02d %d", kDays[WeekdayIndex(local)],
                kMonthNames[MonthIndex(local)], local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, local.tm_year + 1900);
}

}  // namespace lanprobe
