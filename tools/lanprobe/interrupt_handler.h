// Ctrl-C and termination signals, taken by a dedicated thread with sigwait: nothing
// runs in a signal handler, so the thread may call the component and clean up.
#pragma once

#include <pthread.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace lanprobe::cli {

class InterruptHandler {
 public:
  /// Exit status after a second Ctrl-C, or a Ctrl-C while nothing can be canceled.
  static constexpr int kInterruptedStatus = 130;

  static InterruptHandler& Instance();

  /// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and starts the watching
  /// thread. Call first in main, before any other thread exists, so that every later
  /// thread (the component's included) inherits the mask.
  void Start();
  /// Stops and joins the watching thread; the signals stay blocked.
  void Stop();
  /// At the end of the process: leaves the watching thread to end with it, unjoined.
  void LeaveToExit();

  /// While set, the first Ctrl-C calls `action` on the watching thread instead of
  /// ending the process; the second one ends it. Clearing waits for a call in progress.
  void SetCancelAction(std::function<void()> action);
  void ClearCancelAction();
  /// True once a Ctrl-C has asked to cancel.
  bool Interrupted() const { return interrupted_.load(); }
  /// Becomes readable once a Ctrl-C has asked to cancel, so that a wait for a key can stop.
  int WakeFd() const { return wakePipe_[0]; }

  /// Work that must be done when the process ends on a signal (restore the terminal,
  /// remove a temporary file). Run newest first. Answers an id for RemoveExitCleanup.
  int AddExitCleanup(std::function<void()> cleanup);
  void RemoveExitCleanup(int id);

 private:
  InterruptHandler() = default;
  void Watch();
  void HandleInterrupt();
  [[noreturn]] void EndProcess(int status, const char* message);

  std::thread watcher_;
  pthread_t watcherHandle_{};
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> interrupted_{false};
  int wakePipe_[2] = {-1, -1};
  std::mutex lock_;
  // Held while the cancel action runs, so that clearing it waits for a call in flight
  // (the action may use objects that the clearing thread is about to destroy).
  std::mutex actionLock_;
  std::function<void()> cancelAction_;
  std::vector<std::pair<int, std::function<void()>>> cleanups_;
  int nextCleanupId_ = 1;
};

/// Runs an action as the cancel action of the interrupt handler for its lifetime.
class ScopedCancelAction {
 public:
  explicit ScopedCancelAction(std::function<void()> action) {
    InterruptHandler::Instance().SetCancelAction(std::move(action));
  }
  ~ScopedCancelAction() { InterruptHandler::Instance().ClearCancelAction(); }
  ScopedCancelAction(const ScopedCancelAction&) = delete;
  ScopedCancelAction& operator=(const ScopedCancelAction&) = delete;
};

}  // namespace lanprobe::cli
