// The history of one `lanprobe run`: each finished run's record goes to the queue as soon as
// the run ends; once the results are printed, what waits is sent within a few seconds.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "check_result.h"
#include "common/xml_object.h"
#include "history/history_recorder.h"
#include "run_request.h"

namespace lanprobe::cli {

/// How long `lanprobe run` may spend sending, after its results are out.
inline constexpr std::chrono::milliseconds kRunSendBudget{3000};

class RunHistory {
 public:
  /// When the start of a run was.
  struct Start {
    std::chrono::system_clock::time_point wall;
    std::chrono::steady_clock::time_point steady;
  };

  /// Records nothing unless a history database is configured (--history, LANPROBE_HISTORY).
  explicit RunHistory(const std::string& historyOption);

  /// The identification, whose adapters the records describe.
  void SetAdapters(const XmlObject& identification);
  static Start Now();
  /// Queues the record of a run that has ended (runs that never ran are not recorded).
  void Finished(const RunRequest& request, const TestOutcome& outcome, const Start& start);
  /// Sends what waits, within kRunSendBudget or until Ctrl-C; stdout is flushed first, so
  /// that the results are out before any wait.
  void Send();

 private:
  std::unique_ptr<HistoryRecorder> recorder_;
  nlohmann::ordered_json adapters_;
};

}  // namespace lanprobe::cli
