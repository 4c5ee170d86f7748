// What tells one version of a file from another without reading it.
#pragma once

#include <cstdint>
#include <string>

namespace lanprobe {

/// A file's device, inode, size and modification time; all zero (`exists`
/// false) when the file cannot be examined. A file replaced or rewritten shows
/// a different identity, except a same-size rewrite within one tick of the
/// file system's clock.
struct FileIdentity {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;

  bool operator==(const FileIdentity&) const = default;
};

FileIdentity GetFileIdentity(const std::string& path);

}  // namespace lanprobe
