// The wake-on-LAN state file, nicstate.ini: one word that carries the test's progress
// across the power cycle.
#pragma once

#include <string>

namespace lanprobe {

inline constexpr const char* kWolStateFileName = "nicstate.ini";
inline constexpr const char* kWolStateSendingRequest = "SendingRequest";
inline constexpr const char* kWolStatePowerDown = "PowerDown";
/// What a run that found the power cycle completed leaves behind: no word.
inline constexpr const char* kWolStateCleared = " ";

/// The first word of the state file (leading blanks skipped, at most 255 characters);
/// empty when the file is missing or holds no word.
std::string ReadWolState(const std::string& path = kWolStateFileName);

/// Replaces the file's content with `state`, without a line end. True when something was
/// written and flushed.
bool WriteWolState(const std::string& state, const std::string& path = kWolStateFileName);

}  // namespace lanprobe
