// Terminal questions and raw key input, with the saved mode restorable from any thread.
#pragma once

#include <optional>

namespace lanprobe::cli {

bool IsTerminal(int fd);
/// Width of the terminal on `fd`; 80 when it cannot be told.
int TerminalColumns(int fd);

/// Switches a terminal to one-key input (no line editing, no echo; Ctrl-C still
/// interrupts) for its lifetime.
class RawKeyMode {
 public:
  explicit RawKeyMode(int fd);
  ~RawKeyMode();
  RawKeyMode(const RawKeyMode&) = delete;
  RawKeyMode& operator=(const RawKeyMode&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

/// Puts back the mode that a live RawKeyMode replaced; safe to call from the
/// interrupt thread right before the process ends.
void RestoreTerminal();

}  // namespace lanprobe::cli
