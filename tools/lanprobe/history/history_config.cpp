// Where the run history goes.
#include "history/history_config.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/settings.h"

namespace lanprobe::cli {
namespace {

// An unset variable and an empty one both come back as "", and callers treat them alike.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

// A non-empty --history wins; an empty one falls through to the setting.
std::string HistoryConninfo(const std::string& option) {
  if (!option.empty()) return option;
  const char* setting = ReadSetting(Setting::kHistory);
  return setting != nullptr ? setting : "";
}

std::string HistoryQueuePath(std::string& error) {
  namespace fs = std::filesystem;
  const char* setting = ReadSetting(Setting::kHistoryQueue);
  fs::path path;
  // An empty setting counts as unset.
  if (setting != nullptr && *setting != '\0') {
    path = setting;
  } else if (const std::string state = Environment("XDG_STATE_HOME");
             !state.empty() && fs::path(state).is_absolute()) {
    path = fs::path(state) / "lanprobe" / kQueueFileName;
  } else if (const std::string home = Environment("HOME"); !home.empty()) {
    path = fs::path(home) / ".local" / "state" / "lanprobe" / kQueueFileName;
  } else {
    error = std::string("no place for the history queue: set ") +
            SettingName(Setting::kHistoryQueue) + ", XDG_STATE_HOME or HOME";
    return {};
  }
  std::error_code failed;
  // A relative path is resolved against the current directory at the time of the call.
  // lexically_normal then removes "." and ".." parts, so "q/../x.jsonl" from /run becomes
  // /run/x.jsonl.
  const fs::path absolute = fs::absolute(path, failed);
  if (failed) {
    error = "cannot tell where the history queue " + path.string() + " is: " + failed.message();
    return {};
  }
  return absolute.lexically_normal().string();
}

HistorySetup ReadHistorySetup(const std::string& option) {
  HistorySetup setup;
  const std::string conninfo = HistoryConninfo(option);
  // With no database named there is no config and no error; a queue path failure leaves the config
  // empty with the error set.
  if (conninfo.empty()) return setup;
  std::string queue = HistoryQueuePath(setup.error);
  if (queue.empty()) return setup;
  setup.config = HistoryConfig{conninfo, std::move(queue)};
  return setup;
}

}  // namespace lanprobe::cli
