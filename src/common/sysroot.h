// The root under which system trees (sysfs, procfs, lease files) are read.
#pragma once

#include <string>
#include <string_view>

namespace lanprobe {

/// `absolutePath` placed under the root named by LANPROBE_SYSROOT (read when
/// first needed; "/" when unset or empty). "/sys/x" under "/tmp/root" answers
/// "/tmp/root/sys/x"; under "/" it answers "/sys/x".
std::string SysrootPath(std::string_view absolutePath);

/// Replaces the root for tests; an empty root reads LANPROBE_SYSROOT again.
void SetSysrootForTesting(std::string root);

}  // namespace lanprobe
