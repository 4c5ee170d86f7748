// Number parsing and small text helpers shared by the whole component.
#include "common/text_helpers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/debug_log.h"

namespace lanprobe {

namespace {

// Every refusal is logged before it is raised, so a failing request can be
// traced even when the caller swallows the exception.
template <class Error>
[[noreturn]] void Refuse(const std::string& message) {
  DebugPrint("%s\n", message.c_str());
  throw Error(message);
}

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

bool IsBlank(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

unsigned char LowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

unsigned char UpperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// The byte at `index`, or 0 past the end (as a terminating NUL would read).
unsigned char At(std::string_view text, size_t index) {
  return index < text.size() ? static_cast<unsigned char>(text[index]) : 0;
}

size_t DigitRunEnd(std::string_view text, size_t from) {
  while (from < text.size() && IsDigit(static_cast<unsigned char>(text[from]))) ++from;
  return from;
}

size_t LeadingZeros(std::string_view run) {
  size_t zeros = 0;
  while (zeros < run.size() && run[zeros] == '0') ++zeros;
  return zeros;
}

// Compares two digit runs by value without converting them, so runs of any
// length are safe. Values that fit an int answer their exact difference, as
// atoi-based comparison would; larger ones answer only the sign.
int CompareDigitRuns(std::string_view a, std::string_view b) {
  const std::string_view sigA = a.substr(LeadingZeros(a));
  const std::string_view sigB = b.substr(LeadingZeros(b));
  constexpr size_t kIntDigits = 10;
  if (sigA.size() <= kIntDigits && sigB.size() <= kIntDigits) {
    long long valueA = 0;
    long long valueB = 0;
    for (char c : sigA) valueA = valueA * 10 + (c - '0');
    for (char c : sigB) valueB = valueB * 10 + (c - '0');
    if (valueA <= INT_MAX && valueB <= INT_MAX) return static_cast<int>(valueA - valueB);
  }
  if (sigA.size() != sigB.size()) return sigA.size() < sigB.size() ? -1 : 1;
  const int order = sigA.compare(sigB);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

int32_t parselong(const std::string& text, int base) {
  if (text.empty()) Refuse<std::invalid_argument>("parselong string to parse has size 0");
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(begin, &end, base);
  if (end != begin + text.size()) {
    Refuse<std::invalid_argument>("parselong invalid argument " + text);
  }
  // long is wider than 32 bits here: everything outside the open 32-bit range
  // (the limits themselves included) is refused rather than truncated.
  if (value <= INT32_MIN) Refuse<std::underflow_error>("parselong underflow argument " + text);
  if (value >= INT32_MAX) Refuse<std::overflow_error>("parselong overflow argument " + text);
  return static_cast<int32_t>(value);
}

uint32_t parseulong(const std::string& text, int base) {
  if (text.empty()) Refuse<std::invalid_argument>("parseulong string size 0");
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(begin, &end, base);
  if (end != begin + text.size()) {
    Refuse<std::invalid_argument>("parselong invalid argument " + text);
  }
  // The conversion negates a signed text in 64 bits; negating back gives the magnitude that
  // was written, which must fit 32 bits whatever its sign.
  const char* sign = begin;
  while (*sign != '\0' && std::strchr(" \t\n\v\f\r", *sign) != nullptr) ++sign;
  const bool negative = *sign == '-';
  const unsigned long long magnitude = negative ? 0ULL - value : value;
  if (errno == ERANGE || magnitude > UINT32_MAX) {
    Refuse<std::overflow_error>("parseulong overflow argument " + text);
  }
  // A negative text wraps as the 32-bit conversion wraps it: "-1" is 4294967295.
  const auto result = static_cast<uint32_t>(magnitude);
  return negative ? static_cast<uint32_t>(0U - result) : result;
}

double parsedouble(const std::string& text) {
  if (text.empty()) Refuse<std::invalid_argument>("parsedouble string size 0");
  return std::strtod(text.c_str(), nullptr);
}

std::string trimblank(std::string_view text, size_t length) {
  if (length != 0 && length < text.size()) text = text.substr(0, length);
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

int naturalcompare(std::string_view a, std::string_view b) {
  size_t i = 0;
  while (i < a.size() || i < b.size()) {
    const unsigned char ca = At(a, i);
    const unsigned char cb = At(b, i);
    if (IsDigit(ca) && IsDigit(cb)) {
      const std::string_view runA = a.substr(i, DigitRunEnd(a, i) - i);
      const std::string_view runB = b.substr(i, DigitRunEnd(b, i) - i);
      const int difference = CompareDigitRuns(runA, runB);
      if (difference != 0) return difference;
      // Equal values: stepping one digit at a time compares suffixes of the runs.
      // Identical runs stay equal to their end, and while both runs still hold
      // leading zeros the suffix values stay equal too, so those steps are skipped.
      if (runA == runB) {
        i += runA.size();
      } else {
        i += std::max<size_t>(1, std::min(LeadingZeros(runA), LeadingZeros(runB)));
      }
      continue;
    }
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
    ++i;
  }
  return 0;
}

uint64_t parsehex(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    uint64_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint64_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint64_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint64_t>(c - 'a' + 10);
    }
    value = value * 16 + digit;  // wraps past 16 digits, as the weighted sum does
  }
  return value;
}

std::optional<size_t> findnocase(std::string_view haystack, std::string_view needle) {
  const auto found = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                                 [](char x, char y) {
                                   return UpperAscii(static_cast<unsigned char>(x)) ==
                                          UpperAscii(static_cast<unsigned char>(y));
                                 });
  if (found == haystack.end() && !needle.empty()) return std::nullopt;
  return static_cast<size_t>(found - haystack.begin());
}

int comparenocase(std::string_view a, std::string_view b, size_t count) {
  const size_t limit = count == 0 ? std::max(a.size(), b.size()) : count;
  for (size_t i = 0; i < limit; ++i) {
    if (i >= a.size() && i >= b.size()) return 0;
    const int ca = LowerAscii(At(a, i));
    const int cb = LowerAscii(At(b, i));
    if (ca != cb) return ca - cb;
  }
  return 0;
}

std::string formatnumber(uint64_t value, int base) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base == 16 ? 16 : 10);
  return std::string(buffer, result.ptr);
}

int leadingdecimal(std::string_view text, int fallback) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return fallback;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

}  // namespace lanprobe
