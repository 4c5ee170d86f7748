// Progress of a running test from its diagUpdate messages: a live bar with the step's
// caption on a terminal, plain lines (one per change) otherwise. A heartbeat wait, whose
// percent stands still, shows the seconds left of its time-out instead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "run_request.h"

namespace lanprobe::cli {

struct TestStatus {
  std::string device;
  std::string test;
  std::string state;
  std::string operation;  ///< the step in progress (OperationCaption)
  int percent = 0;        ///< clamped to 0..100

  bool operator==(const TestStatus&) const = default;
};

/// nullopt unless `message` is a test's diagUpdate (one with a `test` attribute).
std::optional<TestStatus> ParseTestUpdate(const std::string& message);
/// "[#######-------------]  35%  running  Checking link", cut to `width` columns; with
/// `secondsLeft`, "[--------------------]   0%  27 s left  running".
std::string FormatProgressBar(const TestStatus& status, size_t width,
                              std::optional<int> secondsLeft = std::nullopt);
/// "eth0 linkTest: running 35% - Checking link"; with `secondsLeft`, "..., 27 s left".
std::string FormatProgressLine(const TestStatus& status,
                               std::optional<int> secondsLeft = std::nullopt);
/// How long the test waits for its partner without progress: a heartbeatTest's "timeout"
/// (its leading number, as the component reads it; 30 without one). nullopt for others.
std::optional<int> PartnerWaitSeconds(const RunRequest& request);

class ProgressDisplay {
 public:
  /// `live`: redraw one status line (stderr is a terminal); else print plain lines.
  /// `waitSeconds`: count them down while the test's percent does not move.
  ProgressDisplay(bool live, size_t width, std::optional<int> waitSeconds = std::nullopt);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  /// Shows a diagUpdate message; other messages are ignored. Any thread.
  void Update(const std::string& message);
  /// Ends the live line so that later output starts below it.
  void Finish();

 private:
  std::optional<int> SecondsLeft() const;
  void Show(bool changed);
  void Tick(std::stop_token stop);
  void StopTicking();

  std::mutex lock_;
  std::condition_variable_any wake_;
  bool live_;
  size_t width_;
  std::optional<TestStatus> last_;
  std::optional<int> waitSeconds_;
  std::chrono::steady_clock::time_point start_;
  std::optional<int> firstPercent_;
  bool counting_ = false;
  std::optional<int> lastLinePrinted_;
  std::jthread ticker_;  // last: it stops before the members it reads go
};

}  // namespace lanprobe::cli
