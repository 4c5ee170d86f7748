// This system's identity: the sources in order, what makes a value usable, and the one kept
// for the process.
#include "common/system_identity.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <utility>

#include "common/debug_log.h"
#include "common/linux/small_file.h"
#include "common/settings.h"
#include "common/hmac_sha256.h"
#include "common/sysroot.h"
#include "common/text_helpers.h"

namespace lanprobe {
namespace {

struct FileSource {
  const char* path;
  bool machineId;
};

// In order of preference: the firmware's identities of the machine, then the installed system's.
constexpr std::array kFileSources = {
    FileSource{"/sys/class/dmi/id/product_uuid", false},
    FileSource{"/sys/class/dmi/id/board_serial", false},
    FileSource{"/etc/machine-id", true},
};

// Firmware fields left as the board maker shipped them, and systemd's marker of a machine ID
// not yet made. All zeros and all F are recognised apart, in any length.
constexpr std::array<std::string_view, 27> kPlaceholders = {
    "Not Settable",
    "To Be Filled By O.E.M.",
    "To Be Filled By OEM",
    "Default string",
    "Default_string",
    "System Serial Number",
    "Base Board Serial Number",
    "Type2 - Board Serial Number",
    "Chassis Serial Number",
    "Serial Number",
    "SerialNumber",
    "03000200-0400-0500-0006-000700080009",
    "None",
    "Not Specified",
    "Not Available",
    "Not Applicable",
    "Not Present",
    "N/A",
    "Unknown",
    "Invalid",
    "Empty",
    "OEM",
    "O.E.M.",
    "0123456789",
    "123456789",
    "1234567890",
    "uninitialized",
};

// A file larger than this is not an identity file; the bound keeps a strange one from being
// read whole. DMI values may come padded with blanks, so it is well above the identity's length.
constexpr size_t kMaxSourceBytes = 4096;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Every character but the hyphens is `digit` (either case), and there is one at least.
bool AllDigitsAre(std::string_view text, char digit) {
  bool any = false;
  for (const char c : text) {
    if (c == '-') continue;
    if (c != digit && c != static_cast<char>(digit - 'a' + 'A')) return false;
    any = true;
  }
  return any;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 32 hexadecimal digits as 16 bytes; the hyphens of the UUID form are skipped where they belong.
std::optional<std::string> Id128Bytes(std::string_view text) {
  const bool uuidForm = text.size() == 36;
  if (!uuidForm && text.size() != 32) return std::nullopt;
  std::string digits;
  for (size_t i = 0; i < text.size(); ++i) {
    if (uuidForm && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    digits += text[i];
  }
  if (digits.size() != 32) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < 32; i += 2) {
    const int high = HexValue(digits[i]);
    const int low = HexValue(digits[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// The identity a source's raw text gives, or why it gives none.
struct Candidate {
  std::string value;
  std::string rejection;
};

Candidate FromText(std::string_view raw, bool machineId) {
  const std::optional<std::string> clean = CleanIdentityText(raw);
  if (!clean) {
    return {"", Trimmed(raw).empty() ? "empty"
                                     : "not 1 to " + std::to_string(kMaxSystemIdentityLength) +
                                           " printable ASCII characters"};
  }
  if (IsPlaceholderIdentity(*clean)) return {"", "placeholder \"" + *clean + "\""};
  if (!machineId) return {*clean, ""};
  std::optional<std::string> derived = ApplicationSpecificMachineId(*clean);
  if (!derived) return {"", "not a machine ID"};
  return {std::move(*derived), ""};
}

SystemIdentity ReadIdentity() {
  const char* setting = ReadSetting(Setting::kSystemId);
  if (setting != nullptr && !Trimmed(setting).empty()) {
    // What the operator names is taken as given, placeholder or not; only its form is checked.
    if (std::optional<std::string> clean = CleanIdentityText(setting)) {
      DebugPrint("System identity \"%s\" from %s\n", clean->c_str(),
                 SettingName(Setting::kSystemId));
      return {std::move(*clean), SettingName(Setting::kSystemId)};
    }
    DebugPrint("System identity: %s ignored: not 1 to %zu printable ASCII characters\n",
               SettingName(Setting::kSystemId), kMaxSystemIdentityLength);
  }
  for (const FileSource& source : kFileSources) {
    const SmallFileContent read = ReadSmallFile(SysrootPath(source.path), kMaxSourceBytes);
    if (!read.content) {
      // The DMI identities are root's to read: other users end up with another source, and
      // so with another identity for the same machine.
      DebugPrint("System identity: %s skipped: %s%s\n", source.path, read.error.c_str(),
                 read.errorNumber == EACCES
                     ? " (set LANPROBE_SYSTEM_ID for one identity whoever runs the tests)"
                     : "");
      continue;
    }
    Candidate candidate = FromText(*read.content, source.machineId);
    if (candidate.value.empty()) {
      DebugPrint("System identity: %s skipped: %s\n", source.path, candidate.rejection.c_str());
      continue;
    }
    DebugPrint("System identity \"%s\" from %s%s\n", candidate.value.c_str(), source.path,
               source.machineId ? " (application-specific)" : "");
    return {std::move(candidate.value), source.path};
  }
  DebugPrint("System identity: none usable; addresses are registered without a system\n");
  return {};
}

std::mutex g_mutex;
std::optional<SystemIdentity> g_identity;

}  // namespace

SystemIdentity ThisSystemIdentity() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_identity) g_identity = ReadIdentity();
  return *g_identity;
}

void ResetSystemIdentityForTesting() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_identity.reset();
}

std::optional<std::string> CleanIdentityText(std::string_view raw) {
  const std::string_view text = Trimmed(raw);
  if (text.empty() || text.size() > kMaxSystemIdentityLength) return std::nullopt;
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e) return std::nullopt;
  }
  return std::string(text);
}

bool IsPlaceholderIdentity(std::string_view value) {
  const std::string_view text = Trimmed(value);
  if (AllDigitsAre(text, '0') || AllDigitsAre(text, 'f')) return true;
  for (const std::string_view placeholder : kPlaceholders) {
    if (text.size() == placeholder.size() && comparenocase(text, placeholder) == 0) return true;
  }
  return false;
}

std::optional<std::string> ApplicationSpecificMachineId(std::string_view machineId) {
  const std::optional<std::string> key = Id128Bytes(machineId);
  const std::optional<std::string> application = Id128Bytes(kMachineIdApplication);
  if (!key || !application) return std::nullopt;
  Sha256Digest id = HmacSha256(*key, *application);
  // Marked as a random (version 4) UUID, as systemd marks the IDs it derives.
  id[6] = static_cast<uint8_t>((id[6] & 0x0f) | 0x40);
  id[8] = static_cast<uint8_t>((id[8] & 0x3f) | 0x80);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < 16; ++i) {
    text += kDigits[id[i] >> 4];
    text += kDigits[id[i] & 0x0f];
  }
  return text;
}

}  // namespace lanprobe
