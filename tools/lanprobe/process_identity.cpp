// Which process wrote a file, read from /proc.
#include "process_identity.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace lanprobe::cli {
namespace {

// The real /proc of this machine: never under a test's sysroot.
std::string ReadFirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// Field 22 of /proc/PID/stat; the command name (field 2) may hold blanks and parentheses,
// so counting starts after its last ')'.
std::string StartTime(pid_t pid) {
  const std::string stat = ReadFirstLine("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return {};
  std::istringstream fields(stat.substr(end + 1));
  std::string field;
  for (int number = 3; number <= 22; ++number) {
    if (!(fields >> field)) return {};
  }
  return field;
}

std::string PidNamespace() {
  char target[64] = {};
  const ssize_t length = ::readlink("/proc/self/ns/pid", target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

std::string BootId() {
  return ReadFirstLine("/proc/sys/kernel/random/boot_id");
}

}  // namespace

ProcessIdentity OwnIdentity() {
  ProcessIdentity self;
  self.pid = ::getpid();
  self.started = StartTime(self.pid);
  self.boot = BootId();
  self.pidNamespace = PidNamespace();
  return self;
}

OwnerState StateOf(const ProcessIdentity& owner) {
  if (owner.pid <= 0) return OwnerState::kGone;
  const ProcessIdentity self = OwnIdentity();
  if (!owner.boot.empty() && !self.boot.empty() && owner.boot != self.boot) {
    return OwnerState::kGone;
  }
  if (!owner.pidNamespace.empty() && !self.pidNamespace.empty() &&
      owner.pidNamespace != self.pidNamespace) {
    return OwnerState::kUnknown;
  }
  if (::kill(owner.pid, 0) != 0 && errno == ESRCH) return OwnerState::kGone;
  if (owner.started.empty()) return OwnerState::kRunning;
  const std::string started = StartTime(owner.pid);
  if (started.empty()) return OwnerState::kRunning;  // ended just now, or hidden: keep it
  return started == owner.started ? OwnerState::kRunning : OwnerState::kGone;
}

}  // namespace lanprobe::cli
