// Safe updates of a file that several processes or systems change at once: an
// exclusive lock on a lock file beside it, and replacement of the whole file in one step.
#pragma once

#include <cstdint>
#include <string>

namespace lanprobe {

class XmlObject;

/// An exclusive lock on a lock file (created when missing), held while the
/// object lives. Every process, and every thread of this one, that locks the
/// same file through this class is kept out until it is released.
class ExclusiveFileLock {
 public:
  /// Tries to take the lock for up to `timeoutMs` of component time (the clock
  /// of common/clock.h), trying again every `pauseMs`.
  ExclusiveFileLock(const std::string& lockPath, uint64_t timeoutMs, uint64_t pauseMs = 10);
  ~ExclusiveFileLock();
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

  /// False when the lock could not be had in time (or the lock file not opened).
  bool held() const { return handle_ >= 0; }

 private:
  int handle_ = -1;
};

/// Where a shared file really lives, so that its lock and its replacement reach the one file
/// every link to it shares.
struct SharedFilePath {
  std::string path;   ///< the file to lock beside, read and replace; empty on failure
  std::string error;  ///< why there is none: a link that leads nowhere or loops
};

/// Follows `path` through its chain of symbolic links to the file at the end. A path that is
/// not a link (or names nothing yet) stays as given; a link's end is given as an absolute path.
/// A link whose end does not exist is a failure rather than a place to create the file: the
/// share it points into may just be missing, and a file made there would be private.
SharedFilePath ResolveSharedFile(const std::string& path);

/// Writes `document` to the file `path` leads to (ResolveSharedFile) so that a reader sees the
/// old file or the new one whole, never a part, even after a crash: a temporary file beside
/// that file is written (SaveFile), flushed to disk and renamed over it; the links to it stay.
/// An existing file's permissions and group are kept; a new file gets the mode any new file
/// of this process gets (0666 under its umask). False when a step fails; the old file then stays
/// as it was.
bool ReplaceXmlFile(const XmlObject& document, const std::string& path);

}  // namespace lanprobe
