// The power-off hook of the wake-on-LAN test: an orderly power-off of the machine, or the
// command the setting LANPROBE_POWEROFF_COMMAND names instead.
#pragma once

#include <string>
#include <vector>

namespace lanprobe {

/// How long a power-off command may run before it counts as failed.
inline constexpr int kPowerOffCommandTimeoutMs = 60000;

/// The words of a command line: split on blanks (spaces and tabs); no quoting, no shell.
std::vector<std::string> SplitPowerOffCommand(const std::string& text);

/// Runs `argv` (argv[0] looked up in PATH, no shell) and waits at most `timeoutMs` of
/// component time for it; true when it ran and exited with status 0. A command still
/// running at the time-out is killed and counts as failed.
bool RunPowerOffCommand(const std::vector<std::string>& argv,
                        int timeoutMs = kPowerOffCommandTimeoutMs);

/// Asks for the machine to be powered off: the command in LANPROBE_POWEROFF_COMMAND when
/// that is set (a blank setting fails), otherwise "systemctl poweroff", falling back to
/// "poweroff". True when the request was accepted.
bool PowerOffSystem();

}  // namespace lanprobe
