// The history of one `lanprobe run`.
#include "history/run_history.h"

#include <cstdio>

#include "history/run_record.h"
#include "interrupt_handler.h"
#include "json_output.h"

namespace lanprobe::cli {

RunHistory::RunHistory(const std::string& historyOption)
    : recorder_(HistoryRecorder::FromOptions(historyOption)) {}

void RunHistory::SetAdapters(const XmlObject& identification) {
  // Adapter identification is kept only when runs are recorded; without a recorder it is never
  // needed.
  if (recorder_) adapters_ = DevicesDocument("id", identification);
}

RunHistory::Start RunHistory::Now() {
  return {std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
}

void RunHistory::Finished(const RunRequest& request, const TestOutcome& outcome,
                          const Start& start) {
  // Runs that never ran leave no record, and neither do runs without a configured history.
  if (!recorder_ || outcome.verdict == Verdict::kNotRun) return;
  // The start comes from the wall clock, while the duration uses the steady clock, so a clock
  // change during the run does not distort it.
  FinishedRun run{request, outcome, AdapterFactsOf(adapters_, request.device), start.wall,
                  std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start.steady)};
  recorder_->Record(MakeRunRecord(run));
}

void RunHistory::Send() {
  if (!recorder_) return;
  // Output already written to stdout goes out before the send waits on the database and its
  // warnings are printed.
  std::fflush(stdout);
  // An interrupt ends the send early; the unsent records stay queued for the next send.
  recorder_->Send(kRunSendBudget, [] { return InterruptHandler::Instance().Interrupted(); });
}

}  // namespace lanprobe::cli
