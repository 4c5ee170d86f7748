// Shared-file updates with flock(2) on a lock file and write-fsync-rename replacement.
#include "tc/network/shared_file_update.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/clock.h"
#include "common/linux/posix_file.h"
#include "common/xml_object.h"

namespace lanprobe {

namespace {

bool SyncPath(const std::string& path, int flags) {
  const int handle = OpenRetrying(path, flags | O_CLOEXEC);
  if (handle < 0) return false;
  const bool synced = ::fsync(handle) == 0;
  ::close(handle);
  return synced;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// What a symbolic link holds; empty when it cannot be read.
std::string LinkTarget(const std::string& link) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return {};
  target.resize(static_cast<size_t>(length));
  return target;
}

// A new file beside `path` with a name nothing holds yet, made as open(2) makes any new file:
// mode 0666 under the process's umask (and a directory's default ACL), so that a register
// created by the first run is as shared as its lock file. -1 when none can be made.
int CreateTemporaryBeside(const std::string& path, std::string& temporary) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr int kTries = 100;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof(bytes), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(bytes))) {
      // No entropy yet (early boot): the process and the try still make the name unique.
      const uint64_t mix = (static_cast<uint64_t>(::getpid()) << 20) ^ TickCount() ^
                           static_cast<uint64_t>(attempt) * 0x9E3779B97F4A7C15u;
      for (size_t i = 0; i < sizeof(bytes); ++i)
        bytes[i] = static_cast<unsigned char>(mix >> (8 * i));
    }
    temporary = path + ".";
    for (const unsigned char byte : bytes) temporary += kLetters[byte % (sizeof(kLetters) - 1)];
    const int handle =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (handle >= 0 || errno != EEXIST) return handle;
  }
  return -1;
}

}  // namespace

SharedFilePath ResolveSharedFile(const std::string& path) {
  // As many links as the kernel itself follows before it gives up with ELOOP.
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      const int error = errno;
      // Nothing at the path itself: the file is made there, and any other failure is met
      // (and reported) by whatever uses the path next.
      if (links == 0) return {path, ""};
      return {"",
              "links to " + current + ", which " +
                  (error == ENOENT ? std::string("does not exist")
                                   : std::string("cannot be examined: ") + std::strerror(error))};
    }
    if (!S_ISLNK(info.st_mode)) {
      if (links == 0) return {path, ""};
      char* real = ::realpath(current.c_str(), nullptr);
      SharedFilePath resolved{real != nullptr ? real : current, ""};
      std::free(real);
      return resolved;
    }
    const std::string target = LinkTarget(current);
    if (target.empty()) return {"", "is a link that cannot be read: " + current};
    // A relative target counts from the link's own directory, as the kernel reads it.
    current = target.front() == '/' ? target : DirectoryOf(current) + "/" + target;
  }
  return {"", "is a chain of more than " + std::to_string(kMaxLinks) + " links"};
}

ExclusiveFileLock::ExclusiveFileLock(const std::string& lockPath, uint64_t timeoutMs,
                                     uint64_t pauseMs) {
  // Everyone who may update the shared file must be able to open its lock file;
  // a lock file made by another user is still lockable when only readable.
  int handle = OpenRetrying(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (handle < 0) handle = OpenRetrying(lockPath, O_RDONLY | O_CLOEXEC);
  if (handle < 0) return;
  pauseMs = std::max<uint64_t>(pauseMs, 1);
  const uint64_t start = TickCount();
  // Bounded in tries as well as in time, whatever the clock does.
  const uint64_t maxTries = timeoutMs / pauseMs + 2;
  for (uint64_t attempt = 0; attempt < maxTries; ++attempt) {
    // flock locks belong to the open file, so threads of this process exclude
    // each other too, which fcntl record locks would not do.
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0) {
      handle_ = handle;
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) break;
    const uint64_t elapsed = TickCount() - start;
    if (elapsed >= timeoutMs) break;
    SleepMilliseconds(std::min(pauseMs, timeoutMs - elapsed));
  }
  ::close(handle);
}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (handle_ < 0) return;
  ::flock(handle_, LOCK_UN);
  ::close(handle_);
}

bool ReplaceXmlFile(const XmlObject& document, const std::string& linkedPath) {
  // Renamed over a link, the new file would replace the link and leave the shared file behind.
  const SharedFilePath resolved = ResolveSharedFile(linkedPath);
  if (resolved.path.empty()) return false;
  const std::string& path = resolved.path;
  std::string temporary;
  const int handle = CreateTemporaryBeside(path, temporary);
  if (handle < 0) return false;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    // The replacement is the same shared file: its group where this process may give it
    // (the group first, as a change of group may clear the set-group-id bit), then its mode.
    static_cast<void>(::fchown(handle, static_cast<uid_t>(-1), existing.st_gid));
    static_cast<void>(::fchmod(handle, existing.st_mode & 07777));
  }
  ::close(handle);
  if (!document.SaveFile(temporary) || !SyncPath(temporary, O_RDONLY) ||
      ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself lives in the directory: flush it too. The new file is in
  // place already, so a failure here does not undo the update.
  SyncPath(DirectoryOf(path), O_RDONLY | O_DIRECTORY);
  return true;
}

}  // namespace lanprobe
