// Whole-file locked access: a record lock over the whole file, taken with up to
// ten tries one second apart and held while the file is read or written.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/xml_text_buffer.h"

namespace lanprobe {

/// An open file, locked over its whole length while the object lives. A lock
/// that cannot be had after ten tries is given up and the file used anyway.
/// Only regular files are used, and opening never waits: anything else (a FIFO,
/// a device, a directory) is not open.
class LockedFile {
 public:
  enum class Mode {
    kRead,       ///< read-only, shared lock; the file must exist
    kWrite,      ///< write-only, exclusive lock; created with owner read/write only
    kReadWrite,  ///< read and write, exclusive lock; the file must exist
  };

  LockedFile(const std::string& path, Mode mode);
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool IsOpen() const { return handle_ >= 0; }
  /// Appends the whole content to `out`; false when it cannot be read.
  bool ReadAll(XmlTextBuffer& out);
  /// Replaces the whole content with `data`; false when it cannot be written.
  bool ReplaceAll(std::string_view data);

 private:
  int handle_ = -1;
};

/// The pause between two tries to take a lock.
using LockRetrySleep = void (*)(std::chrono::milliseconds pause);
/// Installs the pause (nullptr: the real sleep) and answers the one it replaces;
/// tests install one that does not wait.
LockRetrySleep SetLockRetrySleep(LockRetrySleep sleep);

}  // namespace lanprobe
