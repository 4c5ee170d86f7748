// This system's identity: which machine recorded an address in the duplicate MAC address
// register (and ran a test, in the history).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lanprobe {

/// Longest identity kept, in bytes after trimming; longer values are not identities.
inline constexpr size_t kMaxSystemIdentityLength = 128;

struct SystemIdentity {
  std::string value;   ///< empty when no source gave a usable identity
  std::string source;  ///< where it came from: the setting's name or the file's path
};

/// The identity, from the first usable source of: the LANPROBE_SYSTEM_ID setting, the DMI system
/// UUID, the board serial, /etc/machine-id (files read under the sysroot). The machine ID is not
/// used as it is, which its owner asks of every application, but as the application-specific ID
/// derived from it (`systemd-id128 machine-id --app-specific=` kMachineIdApplication shows
/// it). Read on first use, then kept for the process; a debug line names the source used.
SystemIdentity ThisSystemIdentity();

/// Forgets the identity kept, so that the next use reads again (after a new sysroot or setting).
void ResetSystemIdentityForTesting();

/// The application ID the machine ID is hashed with, as 32 hexadecimal digits.
inline constexpr std::string_view kMachineIdApplication = "f90e761e8a7645588561c65e893c1a22";

/// `raw` trimmed of blanks at both ends, when the rest is 1 to kMaxSystemIdentityLength
/// printable ASCII characters; nullopt otherwise.
std::optional<std::string> CleanIdentityText(std::string_view raw);

/// True for the values firmware and system images ship unset ("To Be Filled By O.E.M.", all
/// zeros, all F, ...): `value` is trimmed, and compared ignoring case.
bool IsPlaceholderIdentity(std::string_view value);

/// The application-specific ID of a machine ID (32 hexadecimal digits, or a UUID with hyphens),
/// as 32 lower-case hexadecimal digits; nullopt when `machineId` is not one.
std::optional<std::string> ApplicationSpecificMachineId(std::string_view machineId);

}  // namespace lanprobe
