// Recording finished runs in the history.
#include "history/history_recorder.h"

#include "console.h"
#include "history/record_line.h"
#include "station_db/conninfo_text.h"

namespace lanprobe::cli {

// The default Warn, used by both FromOptions and the constructor whenever the caller passes an
// empty function.
void WarnOnStderr(const std::string& line) {
  Console::Instance().Message("lanprobe: " + line);
}

std::unique_ptr<HistoryRecorder> HistoryRecorder::FromOptions(const std::string& historyOption,
                                                              Warn warn) {
  // Replacing an empty Warn here lets the warning below be given and the same function handed on
  // to the recorder.
  if (!warn) warn = WarnOnStderr;
  HistorySetup setup = ReadHistorySetup(historyOption);
  // A missing config with an empty error means history is not configured and nothing is said; with
  // an error, the operator is warned once and runs go on unrecorded.
  if (!setup.config) {
    if (!setup.error.empty()) warn("history: runs are not recorded: " + setup.error);
    return nullptr;
  }
  return std::make_unique<HistoryRecorder>(std::move(*setup.config), std::move(warn));
}

HistoryRecorder::HistoryRecorder(HistoryConfig config, Warn warn, QueueLimits limits)
    : config_(std::move(config)),
      warn_(warn ? std::move(warn) : Warn(WarnOnStderr)),
      queue_(config_.queuePath, limits) {}

void HistoryRecorder::Tell(const std::string& line) const {
  warn_(line);
}

bool HistoryRecorder::Record(const HistoryRecord& record) {
  const std::string what = record.test + " on " + record.adapter;
  // ParseRecordLine rejects a line whose id is empty, so such a record could never be sent; it is
  // kept out of the queue here instead.
  if (record.recordId.empty()) {
    Tell("history: the run of " + what + " is not recorded: no random bytes for its id");
    return false;
  }
  const AppendResult appended = queue_.Append(RecordLine(record));
  switch (appended.status) {
    case AppendStatus::kAppended:
      return true;
    // Only a full queue names the database (its conninfo redacted), since reaching it is what lets
    // the queue drain and recording resume.
    case AppendStatus::kFull:
      Tell("history: QUEUE FULL, the run of " + what + " is NOT recorded: " + appended.message +
           "; the queue drains once the history database " + RedactedConninfo(config_.conninfo) +
           " can be reached");
      return false;
    // Both statuses leave the switch and get the plain message below, which also serves any status
    // the switch returns nothing for.
    case AppendStatus::kTooLong:
    case AppendStatus::kFailed:
      break;
  }
  Tell("history: the run of " + what + " is not recorded: " + appended.message);
  return false;
}

SendReport HistoryRecorder::Send(std::chrono::milliseconds budget, std::function<bool()> stop,
                                 bool tell) {
  SendLimits limits;
  limits.deadline = std::chrono::steady_clock::now() + budget;
  limits.stop = std::move(stop);
  SendReport report = SendQueued(queue_, config_.conninfo, limits);
  if (tell) {
    for (const std::string& line :
         DescribeSend(report, queue_, "the next run or lanprobe serve sends them")) {
      Tell(line);
    }
  }
  return report;
}

}  // namespace lanprobe::cli
