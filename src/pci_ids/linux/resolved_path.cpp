// Links resolved by the kernel in one go: open the path, then ask /proc what was reached.
#include "pci_ids/linux/resolved_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <system_error>

namespace lanprobe {

std::optional<std::filesystem::path> ResolvedPath(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link, target, sizeof target);
  ::close(fd);
  if (length > 0 && static_cast<size_t>(length) < sizeof target && target[0] == '/') {
    return std::filesystem::path(std::string(target, static_cast<size_t>(length)));
  }
  // Without /proc: one step per component.
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

}  // namespace lanprobe
