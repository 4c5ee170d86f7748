// Under --json, a command that fails prints a document too, so that a script reading
// stdout always gets one: {"schema", "command", "failure": {"message", "exitStatus"}}.
#pragma once

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace lanprobe::cli {

/// The failure document for `command`: `message` says why, `exitStatus` is lanprobe's.
nlohmann::ordered_json FailureDocument(const std::string& command, const std::string& message,
                                       int exitStatus);

class FailureReport {
 public:
  static FailureReport& Instance();

  /// From now on a failure of `command` is reported as a document on stdout.
  void Enable(const std::string& command);
  /// A problem shown on stderr; the last one before the end is the failure's message.
  void Note(const std::string& message);
  /// The command is about to print its own document: a failure needs no other. Called
  /// before the document is written, so that a signal meanwhile adds nothing to it.
  void DocumentPrinted();
  /// At the end: prints the failure document when enabled, `status` is not 0 and no
  /// document went out. `reason`, when given, is the message (a signal's "terminated").
  void Finish(int status, const std::string& reason = {});

 private:
  FailureReport() = default;

  std::mutex lock_;
  bool enabled_ = false;
  bool printed_ = false;
  std::string command_;
  std::string message_;
};

}  // namespace lanprobe::cli
