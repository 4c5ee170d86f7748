// Parser of the kernel's CPU list format, as in /sys/devices/system/cpu/online.
#include "common/linux/cpu_list.h"

#include <charconv>
#include <system_error>

namespace lanprobe {
namespace {

constexpr uint32_t kMaskBits = 64;

// Only a whole run of decimal digits counts: an empty text, a sign, a space, any trailing
// character or a value beyond uint32_t gives nullopt.
std::optional<uint32_t> ParseNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// One "n" or "first-last" item: its processors below 64 are added to `mask`.
bool AddItem(std::string_view item, uint64_t& mask) {
  // Without a dash `last` equals `first`, so "5" names processor 5 only; "3-" and "-3" fail
  // because one side is empty.
  const size_t dash = item.find('-');
  const std::optional<uint32_t> first = ParseNumber(item.substr(0, dash));
  const std::optional<uint32_t> last =
      dash == std::string_view::npos ? first : ParseNumber(item.substr(dash + 1));
  if (!first || !last || *first > *last) return false;
  // The `cpu < kMaskBits` bound both drops processors above 63 ("62-70" sets only bits 62 and 63)
  // and stops the loop before `cpu` could wrap when `last` is huge.
  for (uint32_t cpu = *first; cpu <= *last && cpu < kMaskBits; ++cpu) mask |= uint64_t{1} << cpu;
  return true;
}

}  // namespace

std::optional<uint64_t> ParseCpuList(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  uint64_t mask = 0;
  for (;;) {
    const size_t comma = text.find(',');
    // An empty item, as in "0,,2" or a trailing "0,", fails the whole list; "0-3,8\n" gives 0x10F.
    if (!AddItem(text.substr(0, comma), mask)) return std::nullopt;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // A list of only processors above 63, such as "64-127", parses but counts as naming none.
  if (mask == 0) return std::nullopt;
  return mask;
}

}  // namespace lanprobe
