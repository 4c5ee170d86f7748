// A path with its links resolved in three system calls, for walks of sysfs, where every
// component of a device's path is a link or lies below one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lanprobe {

/// The path with every symbolic link and dot resolved, as std::filesystem::canonical gives
/// it; nullopt where canonical fails (a missing file, a link that leads nowhere or in a loop).
/// Costs three system calls where canonical makes one per path component.
std::optional<std::filesystem::path> ResolvedPath(const std::string& path);

}  // namespace lanprobe
