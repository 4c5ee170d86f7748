// File-system questions answered through POSIX calls.
#include "common/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/linux/posix_file.h"

namespace lanprobe {

bool FileExists(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO for reading waits for a writer, possibly for ever.
  const FileDescriptor file(OpenRetrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  return file.get() >= 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> ReadRegularFile(const std::string& path) {
  // Looked at before it is opened: opening some devices does something (a watchdog starts).
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // Checked again on what was opened, in case the name was given to something else meanwhile.
  const FileDescriptor file(OpenRetrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size < 0) {
    return std::nullopt;
  }
  // O_NONBLOCK means nothing to a regular file's reads; only the open needed it.
  std::string content(static_cast<size_t>(info.st_size), '\0');
  size_t filled = 0;
  while (filled < content.size()) {
    const ssize_t got = ::read(file.get(), content.data() + filled, content.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;  // cut short meanwhile: what is there is all there is
    filled += static_cast<size_t>(got);
  }
  content.resize(filled);
  return content;
}

bool WriteRegularFile(const std::string& path, const std::string& content) {
  // No O_TRUNC: nothing is cut before the opened file is known to be a regular one.
  const FileDescriptor file(OpenRetrying(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ::ftruncate(file.get(), 0) == 0 && WriteAllAt(file.get(), content);
}

PrivateDirectory MakePrivateDirectory(const std::string& parent, const std::string& prefix) {
  std::string path = parent + "/" + prefix + "XXXXXX";
  // mkdtemp makes the directory with mode 0700 and never reuses an existing name.
  if (::mkdtemp(path.data()) == nullptr) return {"", std::strerror(errno)};
  return {path, ""};
}

}  // namespace lanprobe
