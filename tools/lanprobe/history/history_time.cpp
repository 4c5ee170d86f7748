// Times of the history's filters and listings.
#include "history/history_time.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace lanprobe::cli {
namespace {

// Milliseconds in a second: every result is a millisecond count.
constexpr std::int64_t kSecond = 1000;
// The longest span taken: about 100 years, far within the range of a millisecond count.
constexpr std::int64_t kMostSpanSeconds = std::int64_t{100} * 366 * 24 * 3600;

// Exactly `digits` decimal digits at the front of `text`, taken off it.
std::optional<int> Digits(std::string_view& text, std::size_t digits) {
  // Fails without consuming any text; a sign or space among the digits fails too.
  if (text.size() < digits) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  text.remove_prefix(digits);
  return value;
}

bool Take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// "90m" gives nowMs - 90 * 60 * 1000 = nowMs - 5400000. The last character is the unit, and what
// precedes it must be a whole number.
std::optional<std::int64_t> Span(std::string_view text, std::int64_t nowMs) {
  // At least one digit and the unit.
  if (text.size() < 2) return std::nullopt;
  std::int64_t unit = 0;
  switch (text.back()) {
    case 's':
      unit = 1;
      break;
    case 'm':
      unit = 60;
      break;
    case 'h':
      unit = 3600;
      break;
    case 'd':
      unit = 24 * 3600;
      break;
    case 'w':
      unit = 7 * 24 * 3600;
      break;
    default:
      return std::nullopt;
  }
  text.remove_suffix(1);
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // The count is bounded before it is multiplied, so the product cannot overflow: kMostSpanSeconds
  // is 3162240000, so "w" allows at most 5228. from_chars takes a leading minus, so "-5m" parses
  // as -5 and is rejected by count < 0.
  if (error != std::errc() || end != text.data() + text.size() || count < 0 ||
      count > kMostSpanSeconds / unit) {
    return std::nullopt;
  }
  return nowMs - count * unit * kSecond;
}

std::optional<std::int64_t> Moment(std::string_view text) {
  std::tm parts{};
  const auto year = Digits(text, 4);
  if (!year || !Take(text, '-')) return std::nullopt;
  const auto month = Digits(text, 2);
  if (!month || !Take(text, '-')) return std::nullopt;
  const auto day = Digits(text, 2);
  if (!day) return std::nullopt;
  int hour = 0, minute = 0, second = 0, millis = 0;
  // The time of day is optional; without it the moment is the date's midnight.
  if (!text.empty() && (text.front() == 'T' || text.front() == 't' || text.front() == ' ')) {
    text.remove_prefix(1);
    const auto h = Digits(text, 2);
    if (!h || !Take(text, ':')) return std::nullopt;
    const auto m = Digits(text, 2);
    if (!m) return std::nullopt;
    hour = *h;
    minute = *m;
    if (Take(text, ':')) {
      const auto s = Digits(text, 2);
      if (!s) return std::nullopt;
      second = *s;
      // Each digit is worth a tenth of the one before: ".25" gives 2*100 + 5*10 = 250 ms. Past the
      // third digit the scale stays 0, so ".1239" gives 123 and the extra digits are consumed.
      if (Take(text, '.') || Take(text, ',')) {
        int scale = 100;
        std::size_t digits = 0;
        while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
          millis += (text.front() - '0') * scale;
          scale /= 10;
          text.remove_prefix(1);
          ++digits;
        }
        if (digits == 0) return std::nullopt;
      }
    }
  }
  // Any day up to 31 passes here; whether the month has that day is checked after normalization.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  parts.tm_year = *year - 1900;
  parts.tm_mon = *month - 1;
  parts.tm_mday = *day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;

  std::optional<int> offsetMinutes;
  if (Take(text, 'Z') || Take(text, 'z')) {
    offsetMinutes = 0;
  } else if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    const int sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
    const auto h = Digits(text, 2);
    if (!h || *h > 23) return std::nullopt;
    int m = 0;
    // Minutes, with or without a colon, are optional only at the end: "-05" gives -300, while
    // "+0200" and "+02:00" give 120.
    if (!text.empty()) {
      Take(text, ':');
      const auto minutes = Digits(text, 2);
      if (!minutes || *minutes > 59) return std::nullopt;
      m = *minutes;
    }
    offsetMinutes = sign * (*h * 60 + m);
  }
  if (!text.empty()) return std::nullopt;

  std::tm normalized = parts;
  std::time_t seconds = 0;
  if (offsetMinutes) {
    // timegm reads the fields as UTC; subtracting the offset turns 14:30+02:00 into 12:30 UTC.
    seconds = ::timegm(&normalized) - std::time_t{*offsetMinutes} * 60;
  } else {
    // -1 lets mktime decide whether daylight saving time applies on that local date.
    normalized.tm_isdst = -1;
    seconds = std::mktime(&normalized);
  }
  // A day that the month does not have comes back as another date.
  if (normalized.tm_mday != parts.tm_mday || normalized.tm_mon != parts.tm_mon) {
    return std::nullopt;
  }
  return std::int64_t{seconds} * kSecond + millis;
}

std::string Formatted(std::int64_t ms, bool utc, const char* format) {
  const std::time_t seconds =
      static_cast<std::time_t>(ms >= 0 ? ms / kSecond : (ms - kSecond + 1) / kSecond);
  std::tm parts{};
  if (utc) {
    ::gmtime_r(&seconds, &parts);
  } else {
    ::localtime_r(&seconds, &parts);
  }
  char text[64];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

}  // namespace

std::optional<std::int64_t> ParseHistoryTime(std::string_view text, std::int64_t nowMs) {
  if (text.empty()) return std::nullopt;
  // A fifth character of '-' marks a "YYYY-" date; everything else, such as "2h", is read as a
  // span.
  if (text.size() >= 5 && text[4] == '-') return Moment(text);
  return Span(text, nowMs);
}

std::string UtcText(std::int64_t ms) {
  // Kept non-negative to match Formatted's rounding down: ms = -1 gives 999, shown as
  // 23:59:59.999.
  const std::int64_t millis = ((ms % kSecond) + kSecond) % kSecond;
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
  return Formatted(ms, true, "%Y-%m-%dT%H:%M:%S") + fraction + "Z";
}

std::string LocalTimeText(std::int64_t ms) {
  return Formatted(ms, false, "%Y-%m-%d %H:%M:%S");
}

}  // namespace lanprobe::cli
