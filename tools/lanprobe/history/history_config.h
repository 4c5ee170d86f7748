// Where the run history goes: the database that --history or LANPROBE_HISTORY names, and the
// local queue file where records wait until that database has them.
#pragma once

#include <optional>
#include <string>

namespace lanprobe::cli {

/// The queue's file name in its default folder.
inline constexpr const char* kQueueFileName = "history-queue.jsonl";

struct HistoryConfig {
  std::string conninfo;   ///< as given: shown only through RedactedConninfo
  std::string queuePath;  ///< absolute
};

/// What the options and settings ask for: nothing (no database named), a configuration, or
/// why there cannot be one (no folder for the queue).
struct HistorySetup {
  std::optional<HistoryConfig> config;
  std::string error;
};

/// The database from `option` (--history), else LANPROBE_HISTORY; empty means none. The
/// queue: LANPROBE_HISTORY_QUEUE, else $XDG_STATE_HOME/lanprobe/, else
/// $HOME/.local/state/lanprobe/ (XDG_STATE_HOME counts only when absolute, as the base
/// directory rules say). A relative path is taken from the current directory when this is
/// called (the run's, after -C).
HistorySetup ReadHistorySetup(const std::string& option);

/// The database alone, as ReadHistorySetup picks it: empty when none is named.
std::string HistoryConninfo(const std::string& option);

/// The queue path alone; empty with `error` set when there is no place for it.
std::string HistoryQueuePath(std::string& error);

}  // namespace lanprobe::cli
