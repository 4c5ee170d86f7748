// Reading back the run time that the component writes into a test result.
#include "elapsed_time.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace lanprobe::cli {
namespace {

// The decimal number at the start of `text`, which moves past it.
std::optional<uint32_t> TakeNumber(std::string_view& text) {
  uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return number;
}

// "H:MM:SS" (or with dots, as some languages write it) with minutes and seconds below 60.
std::optional<double> ClockSeconds(std::string_view text) {
  const std::optional<uint32_t> hours = TakeNumber(text);
  if (!hours || text.empty() || (text[0] != ':' && text[0] != '.')) return std::nullopt;
  const char separator = text[0];
  text.remove_prefix(1);
  const std::optional<uint32_t> minutes = TakeNumber(text);
  if (!minutes || *minutes >= 60 || text.empty() || text[0] != separator) return std::nullopt;
  text.remove_prefix(1);
  const std::optional<uint32_t> seconds = TakeNumber(text);
  if (!seconds || *seconds >= 60 || !text.empty()) return std::nullopt;
  return *hours * 3600.0 + *minutes * 60.0 + *seconds;
}

}  // namespace

std::optional<double> ElapsedSeconds(const std::string& written) {
  std::string_view text(written);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Below a millisecond; the unit word after it may be translated.
  if (text.substr(0, 4) == "< 1 ") return 0.0;
  if (text.find(' ') != std::string_view::npos) {
    // "%d ms": whole milliseconds, then the (possibly translated) unit.
    std::string_view rest = text;
    const std::optional<uint32_t> milliseconds = TakeNumber(rest);
    if (!milliseconds || rest.empty() || rest[0] != ' ') return std::nullopt;
    return *milliseconds / 1000.0;
  }
  return ClockSeconds(text);
}

}  // namespace lanprobe::cli
