// Which process wrote a file, told apart from a later process that got the same pid: the
// boot, the pid namespace, the pid and the process's start time.
#pragma once

#include <sys/types.h>

#include <string>

namespace lanprobe::cli {

struct ProcessIdentity {
  pid_t pid = 0;
  std::string started;       ///< start time in clock ticks after boot; empty: unknown
  std::string boot;          ///< the kernel's boot id; empty: unknown
  std::string pidNamespace;  ///< "pid:[4026531836]"; empty: unknown
};

/// This process.
ProcessIdentity OwnIdentity();

enum class OwnerState {
  kRunning,  ///< the process still runs
  kGone,     ///< it has ended (or the machine has restarted since)
  kUnknown,  ///< it cannot be told from here (another pid namespace)
};

/// Whether the process `owner` still runs; what `owner` does not know is not compared.
OwnerState StateOf(const ProcessIdentity& owner);

}  // namespace lanprobe::cli
