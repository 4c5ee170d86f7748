// The few file-system questions portable code needs answered.
#pragma once

#include <string>

namespace lanprobe {

/// True when the file can be opened for reading.
bool FileExists(const std::string& path);
/// True when the path names an existing directory.
bool IsDirectory(const std::string& path);

}  // namespace lanprobe
