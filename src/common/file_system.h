// The few file-system questions portable code needs answered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lanprobe {

/// True when the file can be opened for reading. Opening never waits: a FIFO without a writer
/// counts as there.
bool FileExists(const std::string& path);
/// True when the path names an existing directory.
bool IsDirectory(const std::string& path);

/// The whole content of a regular file, read without ever waiting for a writer: nullopt for
/// anything else (a FIFO, a device, a directory, a socket) and for a file that cannot be
/// opened or read. At most the size the file had when opened is read, so a file that grows
/// meanwhile cannot make the read endless.
std::optional<std::string> ReadRegularFile(const std::string& path);

/// Replaces the content of a regular file (created when missing) with `content`. Opening never
/// waits, and anything that is not a regular file (a FIFO, a device) is left as it is: false.
bool WriteRegularFile(const std::string& path, const std::string& content);

/// A new directory that only its owner may use, made inside `parent` and named `prefix` plus
/// characters that make the name unique there.
struct PrivateDirectory {
  std::string path;   ///< `parent` + "/" + the new name; empty when none could be made
  std::string error;  ///< why not
};
PrivateDirectory MakePrivateDirectory(const std::string& parent, const std::string& prefix);

}  // namespace lanprobe
