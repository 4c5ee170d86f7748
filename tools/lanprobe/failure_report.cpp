// Under --json, a command that fails prints a document too.
#include "failure_report.h"

#include <cstdio>

#include "json_output.h"

namespace lanprobe::cli {

nlohmann::ordered_json FailureDocument(const std::string& command, const std::string& message,
                                       int exitStatus) {
  nlohmann::ordered_json document = CommandDocument(command);
  // The failure object is added to the same command document that successful runs start from.
  document["failure"] = {{"message", message}, {"exitStatus", exitStatus}};
  return document;
}

FailureReport& FailureReport::Instance() {
  // Never destroyed: a signal may end the process while it exits.
  static FailureReport* const report = new FailureReport;
  return *report;
}

void FailureReport::Enable(const std::string& command) {
  std::lock_guard guard(lock_);
  enabled_ = true;
  command_ = command;
}

void FailureReport::Note(const std::string& message) {
  std::lock_guard guard(lock_);
  message_ = message;
}

void FailureReport::DocumentPrinted() {
  std::lock_guard guard(lock_);
  printed_ = true;
}

// Finish prints at most one document. It prints nothing when JSON failure reports were never
// enabled, a document was already printed, or the status is 0.
void FailureReport::Finish(int status, const std::string& reason) {
  std::string text;
  {
    std::lock_guard guard(lock_);
    if (!enabled_ || printed_ || status == 0) return;
    // printed_ is set under the lock, so concurrent Finish calls print one document between them.
    printed_ = true;
    std::string message = reason.empty() ? message_ : reason;
    // A non-empty reason overrides the noted message. If both are empty, status 2 gives "failed
    // with exit status 2".
    if (message.empty()) message = "failed with exit status " + std::to_string(status);
    text = DumpJson(FailureDocument(command_, message, status));
  }
  // The text is built under the lock but written after releasing it.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace lanprobe::cli
