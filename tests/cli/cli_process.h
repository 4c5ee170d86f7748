// Runs a built lanprobe as a child process with a bounded wait, capturing its output,
// optionally sending it signals once its stderr shows a given text; or on a pseudo-terminal,
// typing keys as its screen asks for them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lanprobe::testing {

struct CliRun {
  std::string program = LANPROBE_CLI;                    ///< the lanprobe to run
  std::vector<std::string> args;                         ///< after the program name
  std::vector<std::pair<std::string, std::string>> env;  ///< added to the test's environment
  std::string input;      ///< written to its stdin, which then closes
  int timeoutMs = 60000;  ///< then the child is killed and `timedOut` set
  /// Once stdout shows this text, its reading end is closed, as `| head` does.
  std::string closeOutputAt;
  /// Called whenever stderr grows, with everything read so far; may signal `pid`.
  std::function<void(pid_t pid, const std::string& err)> onStderr;
};

struct CliResult {
  int status = -1;  ///< exit status, or 128 + signal number
  std::string out;
  std::string err;
  bool timedOut = false;
};

/// lanprobe on a pseudo-terminal that is its stdin, stdout, stderr and controlling terminal,
/// for what only a terminal gives: prompts that wait for a key, Ctrl-C typed as a key.
struct TerminalRun {
  std::string program = LANPROBE_CLI;
  std::vector<std::string> args;
  int timeoutMs = 30000;  ///< then the child is killed and `timedOut` set
  /// Called whenever the screen grows, with everything shown so far; answers what to type
  /// (nothing: an empty text).
  std::function<std::string(const std::string& screen)> onScreen;
};

struct TerminalResult {
  int status = -1;  ///< exit status, or 128 + signal number
  std::string screen;
  bool timedOut = false;
};

/// The built lanprobe with LANPROBE_SYSROOT pointing at the fixture machine "several".
CliResult RunLanprobe(CliRun run);
/// The same on a pseudo-terminal.
TerminalResult RunLanprobeOnTerminal(TerminalRun run);
/// The same with nothing but arguments.
CliResult Lanprobe(std::vector<std::string> args);

}  // namespace lanprobe::testing
