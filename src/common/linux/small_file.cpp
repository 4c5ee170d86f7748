// Bounded reads of small files through POSIX calls.
#include "common/linux/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/linux/posix_file.h"

namespace lanprobe {
namespace {

SmallFileContent Failure(int errorNumber) {
  return {std::nullopt, std::strerror(errorNumber), errorNumber};
}

}  // namespace

SmallFileContent ReadSmallFile(const std::string& path, size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the type is checked on what opened.
  const FileDescriptor file(OpenRetrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return Failure(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return Failure(errno);
  if (!S_ISREG(info.st_mode)) return {std::nullopt, "not a regular file", 0};

  // sysfs files claim 4096 bytes whatever they hold: the size read decides, not the size told.
  std::string content(maxBytes + 1, '\0');
  size_t filled = 0;
  while (filled < content.size()) {
    const ssize_t got = ::read(file.get(), content.data() + filled, content.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failure(errno);
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  if (filled > maxBytes)
    return {std::nullopt, "larger than " + std::to_string(maxBytes) + " bytes", 0};
  content.resize(filled);
  return {std::move(content), "", 0};
}

}  // namespace lanprobe
