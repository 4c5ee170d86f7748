// The root LANPROBE_SYSROOT names, read one way by the component and its companion libraries.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "common/settings.h"

namespace lanprobe {

/// `root` without trailing '/': empty for the real root "/".
inline std::string NormalizedSysroot(std::string root) {
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

/// The root LANPROBE_SYSROOT names now, normalized; empty for the real root (the setting
/// unset, empty or "/"). Read afresh on each call: callers that keep it do their own caching.
inline std::string SysrootSetting() {
  return NormalizedSysroot(ReadSetting(Setting::kSysroot));
}

/// SysrootSetting as a directory: "/" for the real root.
inline std::filesystem::path SysrootDirectory() {
  std::string root = SysrootSetting();
  return root.empty() ? std::filesystem::path("/") : std::filesystem::path(std::move(root));
}

}  // namespace lanprobe
