// What `lanprobe run` and `lanprobe serve` do with a finished run when a history database is
// configured: append its record to the local queue at once (the run is never held up by the
// database), then send what waits within a time bound. Problems are told on stderr; none of
// them changes a run's verdict.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "history/history_config.h"
#include "history/history_queue.h"
#include "history/history_sender.h"
#include "station_db/history_store.h"

namespace lanprobe::cli {

class HistoryRecorder {
 public:
  /// Receives each line to tell the operator ("history: ..."); stderr by default.
  using Warn = std::function<void(const std::string&)>;

  /// The recorder the options ask for: nullptr when no history database is configured, or
  /// (after a warning) when the queue has no place.
  static std::unique_ptr<HistoryRecorder> FromOptions(const std::string& historyOption,
                                                      Warn warn = {});

  HistoryRecorder(HistoryConfig config, Warn warn, QueueLimits limits = {});

  /// Appends the record to the queue; false after a warning when it could not (a full queue
  /// is said loudly: runs then go unrecorded until the database takes the queue).
  bool Record(const HistoryRecord& record);
  /// Sends what waits, within `budget` or until `stop` answers true, and (when `tell`)
  /// warns of what is left undone.
  SendReport Send(std::chrono::milliseconds budget, std::function<bool()> stop = {},
                  bool tell = true);
  /// Tells the operator one line, as the recorder's warnings go.
  void Tell(const std::string& line) const;

  HistoryQueue& queue() { return queue_; }
  const HistoryConfig& config() const { return config_; }

 private:
  HistoryConfig config_;
  Warn warn_;
  HistoryQueue queue_;
};

/// Prints "lanprobe: <line>" on stderr, above a progress line if one is shown.
void WarnOnStderr(const std::string& line);

}  // namespace lanprobe::cli
