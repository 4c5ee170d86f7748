// Reading the Broadcom functions and the link state from sysfs, one short file at a time.
#include "sysfs_adapters.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace lanprobe::bmapi {
namespace {

namespace fs = std::filesystem;

// Every value read here fits one short line.
constexpr std::size_t kMaxValueText = 64;
// A directory with more entries than this is not a machine we can describe.
constexpr std::size_t kMaxEntries = 65536;
// Compared with the value parsed from each function's vendor file; a missing or malformed file
// never matches.
constexpr uint32_t kBroadcomVendor = 0x14e4;

// Reads at most kMaxValueText bytes. A read that fills the whole buffer counts as too long, so a
// value must be under 64 bytes. An empty file gives an empty string, not nothing.
std::optional<std::string> ReadLine(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string text(kMaxValueText, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  // A file of exactly 64 bytes is rejected as well, because a full buffer cannot be told apart
  // from the start of a longer file.
  if (text.size() == kMaxValueText) return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// "0x14e4" as the kernel writes ids.
std::optional<uint32_t> ReadId(const fs::path& file) {
  const auto text = ReadLine(file);
  // After trimming, only "0x" followed by one to four digits is accepted: "0x14e4" (6 chars)
  // passes, while "0x" (2) and "0x12345" (7) fail.
  if (!text || text->size() < 3 || text->size() > 6 || !text->starts_with("0x")) {
    return std::nullopt;
  }
  uint32_t value = 0;
  const char* end = text->data() + text->size();
  const auto [at, error] = std::from_chars(text->data() + 2, end, value, 16);
  // Trailing junk such as "0x14zz" stops from_chars early, so `at` differs from `end` and the id
  // is refused.
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

// Picks the smallest entry name under net, so the choice does not depend on directory order. Gives
// nothing when net is missing or empty.
std::optional<std::string> FirstInterface(const fs::path& function) {
  std::error_code error;
  std::optional<std::string> first;
  fs::directory_iterator it(function / "net", error);
  for (std::size_t n = 0; !error && it != fs::directory_iterator() && n < kMaxEntries;
       it.increment(error), ++n) {
    const std::string name = it->path().filename().string();
    if (!first || name < *first) first = name;
  }
  return first;
}

}  // namespace

std::vector<BroadcomFunction> ListBroadcomFunctions(const fs::path& sysroot) {
  std::vector<BroadcomFunction> functions;
  std::error_code error;
  fs::directory_iterator it(sysroot / "sys/bus/pci/devices", error);
  // Bounded by kMaxEntries; an iteration error ends the walk and keeps the functions already
  // gathered.
  for (std::size_t n = 0; !error && it != fs::directory_iterator() && n < kMaxEntries;
       it.increment(error), ++n) {
    // One odd function leaves out that function only.
    const fs::path function = it->path();
    // An unreadable vendor file yields nullopt, which compares unequal to the vendor, so the
    // function is skipped rather than failing the list.
    if (ReadId(function / "vendor") != kBroadcomVendor) continue;
    const auto interface = FirstInterface(function);
    if (!interface) continue;
    BroadcomFunction entry;
    entry.address = function.filename().string();
    entry.interface = *interface;
    // A missing or odd device file still lists the function, with id 0.
    entry.deviceId = ReadId(function / "device").value_or(0);
    functions.push_back(std::move(entry));
  }
  // Sorting by address text makes the order independent of how the directory lists its entries.
  std::sort(functions.begin(), functions.end(),
            [](const auto& a, const auto& b) { return a.address < b.address; });
  return functions;
}

std::optional<bool> ReadCarrier(const fs::path& sysroot, const std::string& name) {
  // Only an exact "1" or "0" after trimming counts; "yes", an empty file or no file gives nothing.
  const auto text = ReadLine(sysroot / "sys/class/net" / name / "carrier");
  if (text == "1") return true;
  if (text == "0") return false;
  return std::nullopt;
}

bool InSysroot(const fs::path& sysroot, const std::string& name) {
  if (sysroot == "/") return true;
  // A name that is a path would leave sys/class/net.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return false;
  }
  std::error_code error;
  // The error_code overload turns a failed check into false instead of an exception.
  return fs::exists(sysroot / "sys/class/net" / name, error);
}

std::optional<long long> ReadSpeed(const fs::path& sysroot, const std::string& name) {
  const auto text = ReadLine(sysroot / "sys/class/net" / name / "speed");
  if (!text || text->empty()) return std::nullopt;
  long long value = 0;
  const char* end = text->data() + text->size();
  // Base-10 from_chars accepts a leading minus, so "-1" reads as -1; "fast" or "100x" give
  // nothing.
  const auto [at, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

}  // namespace lanprobe::bmapi
