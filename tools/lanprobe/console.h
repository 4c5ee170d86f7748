// Standard error shared by messages and a live status line (the progress bar), from
// any thread: a message clears the status line, is written, and the line is redrawn.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace lanprobe::cli {

class Console {
 public:
  static Console& Instance();

  /// Writes `line` and a line end to stderr, above the status line if one is shown.
  void Message(const std::string& line);
  /// Shows `line` as the status line, replacing the one shown (terminals only).
  void SetStatusLine(const std::string& line);
  /// Leaves the status line as it stands and moves below it.
  void EndStatusLine();

 private:
  Console() = default;
  void EraseStatusLine();

  std::mutex lock_;
  std::string status_;
  bool statusShown_ = false;
};

}  // namespace lanprobe::cli
