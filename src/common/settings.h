// Every environment setting: its name, default and help in one table, read through one function.
#pragma once

// Header only: the hardware-summary library reads its sysroot from here too and
// must not link the component's core.
#include <array>
#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace lanprobe {

enum class Setting {
  kSysroot,
  kScrambleKey,
  kPowerOffCommand,
  kTimeScale,
  kBmapiLibrary,
  kWriteDirectory,
  kDiagsCd,
  kQuellan,
  kSystemId,
  kRegister,
  kHistory,
  kHistoryQueue,
};

struct SettingSpec {
  Setting setting;
  const char* name;
  /// The value an unset variable reads as; nullptr where being unset is an answer of its
  /// own (a flag, or a fallback the reader chooses itself).
  const char* defaultValue;
  const char* help;
};

inline constexpr std::array kSettings = {
    SettingSpec{Setting::kSysroot, "LANPROBE_SYSROOT", "/",
                "root under which sysfs, procfs and lease files are read; tests point it at a "
                "fixture tree"},
    SettingSpec{Setting::kScrambleKey, "LANPROBE_SCRAMBLE_KEY", nullptr,
                "key of scrambled data files (sysconf.dat); unset or empty: the built-in "
                "67-character key"},
    SettingSpec{Setting::kPowerOffCommand, "LANPROBE_POWEROFF_COMMAND", nullptr,
                "the command the wake-on-LAN test runs to power the machine off (split on "
                "blanks, no shell); unset: systemctl poweroff, then poweroff"},
    SettingSpec{Setting::kTimeScale, "LANPROBE_TIME_SCALE", "1",
                "makes the component's clock run that many times faster; for tests only"},
    SettingSpec{Setting::kBmapiLibrary, "LANPROBE_BMAPI_LIBRARY", "libbmapi.so",
                "the Broadcom management library; a bare name is looked for first in the "
                "component's own directory"},
    SettingSpec{Setting::kWriteDirectory, "QXDIAGSWRITEDIR", ".",
                "directory for the MAC list files; used when it names an existing directory"},
    SettingSpec{Setting::kDiagsCd, "QXDIAGS_CD", nullptr,
                "set by the diagnostics CD: selects its run mode"},
    SettingSpec{Setting::kQuellan, "QUELLAN", nullptr, "set under Quellan: selects its run mode"},
    SettingSpec{Setting::kSystemId, "LANPROBE_SYSTEM_ID", nullptr,
                "this system's identity in the duplicate MAC address register and the run "
                "history; unset: the DMI system UUID, then the board serial, then an ID derived "
                "from /etc/machine-id"},
    SettingSpec{Setting::kRegister, "LANPROBE_REGISTER", nullptr,
                "the PostgreSQL database of the duplicate MAC address register, as a libpq "
                "connection string or URI; unset or empty: the file ./dupmaclist.xml"},
    SettingSpec{Setting::kHistory, "LANPROBE_HISTORY", nullptr,
                "the PostgreSQL database that records every finished run, as a libpq connection "
                "string or URI; unset or empty: no history is recorded"},
    SettingSpec{Setting::kHistoryQueue, "LANPROBE_HISTORY_QUEUE", nullptr,
                "the local file where finished runs wait until the history database has them; "
                "unset or empty: $XDG_STATE_HOME/lanprobe/history-queue.jsonl, else "
                "~/.local/state/lanprobe/history-queue.jsonl"},
};

constexpr bool RowsFollowTheEnum() {
  for (std::size_t i = 0; i < kSettings.size(); ++i) {
    if (kSettings[i].setting != static_cast<Setting>(i)) return false;
  }
  return true;
}
static_assert(RowsFollowTheEnum() &&
                  kSettings.size() == static_cast<std::size_t>(Setting::kHistoryQueue) + 1,
              "one row per Setting, in the order of the enum");

constexpr const SettingSpec& SpecOf(Setting setting) {
  return kSettings[static_cast<std::size_t>(setting)];
}

constexpr const char* SettingName(Setting setting) {
  return SpecOf(setting).name;
}

/// The setting's value from the environment, its default when unset; nullptr when unset
/// and without a default. A variable set to the empty string reads as "".
inline const char* ReadSetting(Setting setting) {
  const SettingSpec& spec = SpecOf(setting);
  const char* value = std::getenv(spec.name);
  return value != nullptr ? value : spec.defaultValue;
}

}  // namespace lanprobe
