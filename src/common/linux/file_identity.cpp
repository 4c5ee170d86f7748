// File identities from stat.
#include "common/file_identity.h"

#include <sys/stat.h>

namespace lanprobe {

FileIdentity GetFileIdentity(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so the identity is that of the target; any failure answers a
  // default-built identity.
  if (::stat(path.c_str(), &info) != 0) return {};
  FileIdentity identity;
  identity.exists = true;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.inode = static_cast<uint64_t>(info.st_ino);
  identity.size = static_cast<uint64_t>(info.st_size);
  // Seconds times 10^9 plus nanoseconds: 2 s and 5 ns give 2000000005.
  identity.modifiedNs =
      static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return identity;
}

}  // namespace lanprobe
