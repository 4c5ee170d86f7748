// Runs code in a child process that is killed when it takes too long, so that a test of
// "never blocks" fails rather than hangs.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace lanprobe::testing {

/// Forks, runs `body` in the child and `_exit`s with its answer. The exit status, or nullopt
/// when the child had not finished after about five seconds (it is then killed) or did not
/// exit normally.
inline std::optional<int> ExitStatusWithinBound(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) ::_exit(body());
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 500 && done == 0; ++i) {
    done = ::waitpid(child, &status, WNOHANG);
    if (done == 0) ::usleep(10000);
  }
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace lanprobe::testing
