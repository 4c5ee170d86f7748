// Progress of a running test from its diagUpdate messages: a live bar with the step's
// caption on a terminal, plain lines (one per change) otherwise.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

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
/// "[#######-------------]  35%  running  Checking link", cut to `width` columns.
std::string FormatProgressBar(const TestStatus& status, size_t width);
/// "eth0 linkTest: running 35% - Checking link"
std::string FormatProgressLine(const TestStatus& status);

class ProgressDisplay {
 public:
  /// `live`: redraw one status line (stderr is a terminal); else print plain lines.
  ProgressDisplay(bool live, size_t width);
  /// Shows a diagUpdate message; other messages are ignored. Any thread.
  void Update(const std::string& message);
  /// Ends the live line so that later output starts below it.
  void Finish();

 private:
  std::mutex lock_;
  bool live_;
  size_t width_;
  std::optional<TestStatus> last_;
};

}  // namespace lanprobe::cli
