// Ctrl-C, SIGTERM and SIGHUP for lanprobe serve: the first one stops the server gracefully
// (its runs are canceled and waited for), a second one ends the process at once.
#pragma once

#include <functional>
#include <thread>

namespace lanprobe::web {

class ShutdownSignals {
 public:
  /// Exit status after a second signal.
  static constexpr int kForcedStatus = 130;

  /// Watches the signals on a thread of its own, through a signalfd: they must be blocked in
  /// every thread already (main blocks them first). `onFirst` runs on a thread of its own, so
  /// that a second signal is still seen while it waits for the runs.
  explicit ShutdownSignals(std::function<void()> onFirst);
  ~ShutdownSignals();
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;

  bool ok() const { return signalFd_ >= 0 && stopFd_ >= 0; }

 private:
  void Watch();

  std::function<void()> onFirst_;
  int signalFd_ = -1;
  int stopFd_ = -1;
  std::thread watcher_;
  std::thread stopper_;  // runs onFirst_
};

}  // namespace lanprobe::web
