// Small POSIX file helpers the Linux units share: an open that survives signals, a descriptor
// closed at the end of its scope, and a write that puts all of its bytes.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace lanprobe {

/// open(2), tried again when a signal interrupts it.
inline int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

/// Owns a descriptor (negative: none) and closes it when the scope ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

/// Writes all of `data` at `offset` on; false when a write fails or puts nothing.
inline bool WriteAllAt(int fd, std::string_view data, off_t offset = 0) {
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t put = ::pwrite(fd, data.data() + written, data.size() - written,
                                 offset + static_cast<off_t>(written));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    written += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace lanprobe
