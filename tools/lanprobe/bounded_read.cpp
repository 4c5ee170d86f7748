// Reading a file named by the operator: regular files only, up to a stated size.
#include "bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lanprobe::cli {
namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

std::string TooBig(size_t limit) {
  return "larger than the limit of " + SizeText(limit);
}

// Reads to the end or to one byte past `limit`; false with `error` when reading fails.
bool ReadUpTo(int fd, size_t limit, std::string& text, std::string& error) {
  text.clear();
  char buffer[65536];
  while (text.size() <= limit) {
    const size_t wanted = std::min(sizeof buffer, limit + 1 - text.size());
    const ssize_t got = ::read(fd, buffer, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    text.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

bool ReadOpenedFile(int fd, size_t limit, RegularFile& file, std::string& error) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = std::string(KindOf(status.st_mode)) + ", not a regular file";
    return false;
  }
  if (static_cast<unsigned long long>(status.st_size) > limit) {
    error = std::to_string(status.st_size) + " bytes, " + TooBig(limit);
    return false;
  }
  if (!ReadUpTo(fd, limit, file.text, error)) return false;
  if (file.text.size() > limit) {  // it grew while being read
    error = TooBig(limit);
    return false;
  }
  file.device = status.st_dev;
  file.inode = status.st_ino;
  return true;
}

}  // namespace

std::string SizeText(size_t bytes) {
  constexpr size_t kKiB = 1024;
  if (bytes >= kKiB * kKiB && bytes % (kKiB * kKiB) == 0) {
    return std::to_string(bytes / (kKiB * kKiB)) + " MiB";
  }
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

ReadOutcome ReadRegularFile(const std::string& path, size_t limit, RegularFile& file,
                            std::string& error) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadOutcome::kMissing;
    error = std::strerror(errno);
    return ReadOutcome::kRefused;
  }
  const bool read = ReadOpenedFile(fd, limit, file, error);
  ::close(fd);
  return read ? ReadOutcome::kRead : ReadOutcome::kRefused;
}

bool ReadBoundedStream(int fd, size_t limit, std::string& text, std::string& error) {
  if (!ReadUpTo(fd, limit, text, error)) return false;
  if (text.size() > limit) {
    error = TooBig(limit);
    return false;
  }
  return true;
}

}  // namespace lanprobe::cli
