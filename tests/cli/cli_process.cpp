// Runs the built lanprobe as a child process with a bounded wait.
#include "cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace lanprobe::testing {

// Runs the program with three pipes for its standard streams and reads stdout and stderr together
// until both close or the deadline passes. It then reaps the child and reports its status. If any
// pipe cannot be made, the result keeps status -1.
CliResult RunLanprobe(CliRun run) {
  CliResult result;
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps these ends out of the new program; dup2 makes the copies on 0, 1 and 2 without
  // that flag, so those three stay open.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    return result;
  }
  // The program path doubles as argv[0]. The pointers refer into these strings, which stay alive
  // until execv, and the list ends with the null that execv needs.
  std::vector<std::string> argv = {run.program};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  // Put first so that an entry the caller gave with the same name is set later in the loop and
  // wins.
  run.env.insert(run.env.begin(),
                 {"LANPROBE_SYSROOT", std::string(LANPROBE_FIXTURES_DIR) + "/several"});

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (const auto& [name, value] : run.env) ::setenv(name.c_str(), value.c_str(), 1);
    // The test runner may have blocked signals; clearing the mask lets the child receive SIGTERM
    // and others as usual.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The child's pipe ends are closed first even when fork failed, so reading sees end of file once
  // the child closes its side.
  if (pid < 0) return result;
  // Small inputs only: they fit in the pipe, so writing cannot block.
  [[maybe_unused]] ssize_t written = ::write(in[1], run.input.data(), run.input.size());
  ::close(in[1]);

  // A single deadline covers the whole run, not each separate wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(run.timeoutMs);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // Once time is up, the child is killed and reading stops; its status then reads as 128 +
    // SIGKILL.
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    // poll ignores a negative descriptor, so a stream that has already closed is no longer
    // watched.
    pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    char buffer[4096];
    // Hang-up also sets revents. The read then returns 0, which marks the stream closed.
    if (fds[0].revents != 0) {
      const ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got > 0) {
        result.out.append(buffer, static_cast<size_t>(got));
      } else {
        outOpen = false;
      }
      // Closing the reading end early means the child's later writes to stdout fail, as they would
      // with a pipe into head.
      if (outOpen && !run.closeOutputAt.empty() &&
          result.out.find(run.closeOutputAt) != std::string::npos) {
        ::close(out[0]);
        out[0] = -1;
        outOpen = false;
      }
    }
    if (fds[1].revents != 0) {
      const ssize_t got = ::read(err[0], buffer, sizeof buffer);
      if (got > 0) {
        result.err.append(buffer, static_cast<size_t>(got));
        // The callback receives all of stderr so far, so it can look for text that arrived split
        // across reads.
        if (run.onStderr) run.onStderr(pid, result.err);
      } else {
        errOpen = false;
      }
    }
  }
  if (out[0] >= 0) ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  // Retried only while interrupted, so the child is always reaped before its status is read.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A normal exit gives its code, and death by a signal gives 128 plus the signal's number; for
  // example, SIGKILL after a timeout gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// forkpty gives the parent the terminal's master side and makes the child's side its stdin,
// stdout, stderr and controlling terminal. Reading stops at the deadline or when the terminal
// stops giving output.
TerminalResult RunLanprobeOnTerminal(TerminalRun run) {
  TerminalResult result;
  std::vector<std::string> argv = {run.program};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  // Built before the fork, so the child only has to set it.
  const std::string sysroot = std::string(LANPROBE_FIXTURES_DIR) + "/several";

  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return result;
  if (pid == 0) {
    ::setenv("LANPROBE_SYSROOT", sysroot.c_str(), 1);
    // Ctrl-C must reach lanprobe as at a shell, whatever the test runner set.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(run.timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    pollfd fd = {terminal, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left)) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // When poll ends without any event, the deadline is checked again.
    if (fd.revents == 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    // EIO once the last holder of the terminal's other side has closed it.
    if (got <= 0) break;
    result.screen.append(buffer, static_cast<size_t>(got));
    if (run.onScreen) {
      // The callback sees the whole screen so far. The keys it returns are written to the master
      // side, where the child reads them as typed input.
      const std::string keys = run.onScreen(result.screen);
      if (!keys.empty()) {
        [[maybe_unused]] ssize_t written = ::write(terminal, keys.data(), keys.size());
      }
    }
  }
  ::close(terminal);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Uses the defaults: the built lanprobe, no input, no extra environment, and a 60-second limit.
CliResult Lanprobe(std::vector<std::string> args) {
  CliRun run;
  run.args = std::move(args);
  return RunLanprobe(std::move(run));
}

}  // namespace lanprobe::testing
