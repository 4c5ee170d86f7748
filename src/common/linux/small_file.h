// Reading a small file that someone else controls: bounded in size, never waiting.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace lanprobe {

struct SmallFileContent {
  std::optional<std::string> content;  ///< the whole file; nullopt when it could not be had
  std::string error;                   ///< why not: the system's reason, or what was wrong
  int errorNumber = 0;                 ///< errno of a failed call; 0 otherwise
};

/// The content of the regular file `path` when it holds at most `maxBytes` bytes. Anything that
/// is not a regular file (a FIFO, a device, a directory) is refused without being opened for
/// long; a larger file is refused after reading `maxBytes` + 1 bytes, whatever size it claims.
SmallFileContent ReadSmallFile(const std::string& path, size_t maxBytes);

}  // namespace lanprobe
