// The power-off hook: runs the configured or the system's power-off command.
#include "tc/network/power_off.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/clock.h"
#include "common/debug_log.h"
#include "common/settings.h"

// The current environment, handed unchanged to the spawned command.
extern char** environ;

namespace lanprobe {
namespace {

// The pause between checks on the child; together with the timeout it also sets the number of
// rounds.
constexpr uint64_t kPollPauseMs = 20;

}  // namespace

// Splits on spaces, tabs and line breaks only. There is no quoting or escaping, so no argument can
// contain a blank. Runs of blanks give no empty words, and blank text gives an empty list.
std::vector<std::string> SplitPowerOffCommand(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool RunPowerOffCommand(const std::vector<std::string>& argv, int timeoutMs) {
  if (argv.empty()) return false;
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  // The c_str pointers stay valid while argv lives, and argv outlives the spawn.
  for (const std::string& word : argv) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);

  pid_t child = -1;
  // posix_spawnp searches PATH for a bare name such as systemctl, and it returns an error number
  // instead of setting errno.
  const int spawned =
      ::posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments.data(), environ);
  if (spawned != 0) {
    DebugPrint("Power-off: cannot run %s: %s\n", argv[0].c_str(), std::strerror(spawned));
    return false;
  }

  const uint64_t deadline = TickCount() + static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
  // The loop is bounded in rounds as well as by the clock. For example, timeoutMs 1000 gives
  // 1000/20 + 2 = 52 rounds, and a negative timeout gives 2 rounds.
  const uint64_t maxRounds =
      static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs) / kPollPauseMs + 2;
  int status = 0;
  for (uint64_t round = 0; round < maxRounds; ++round) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      // Success only when the command exited normally with status 0; death by a signal or a
      // nonzero exit counts as failure.
      const bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (!succeeded) DebugPrint("Power-off: %s failed (status %d)\n", argv[0].c_str(), status);
      return succeeded;
    }
    if (done < 0 && errno != EINTR) {
      DebugPrint("Power-off: waiting for %s: %s\n", argv[0].c_str(), std::strerror(errno));
      return false;
    }
    if (TickCount() >= deadline) break;
    SleepMilliseconds(kPollPauseMs);
  }
  // The child is killed and then reaped, so no zombie is left behind, and a command that outlives
  // its timeout counts as failed.
  DebugPrint("Power-off: %s did not finish in time\n", argv[0].c_str());
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return false;
}

bool PowerOffSystem() {
  if (const char* setting = ReadSetting(Setting::kPowerOffCommand); setting != nullptr) {
    // A setting that names no command must not fall through to a real power-off.
    const std::vector<std::string> command = SplitPowerOffCommand(setting);
    if (command.empty()) {
      DebugPrint("Power-off: %s names no command\n", SettingName(Setting::kPowerOffCommand));
      return false;
    }
    return RunPowerOffCommand(command);
  }
  // Without a setting, systemctl is tried first, and plain poweroff runs only when systemctl
  // cannot be started or does not succeed.
  return RunPowerOffCommand({"systemctl", "poweroff"}) || RunPowerOffCommand({"poweroff"});
}

}  // namespace lanprobe
