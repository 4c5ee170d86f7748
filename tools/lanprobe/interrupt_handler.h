// Ctrl-C and the other signals that end lanprobe, taken by a dedicated thread with
// sigwaitinfo: nothing runs in a signal handler, so the thread may call the component and
// clean up. A closed output pipe and a crash end the process after their cleanups too.
#pragma once

#include <pthread.h>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lanprobe::cli {

class InterruptHandler {
 public:
  /// Exit status after a second Ctrl-C, or a Ctrl-C while nothing can be canceled.
  static constexpr int kInterruptedStatus = 130;
  /// How many crash cleanups can be registered at once.
  static constexpr int kCrashCleanupSlots = 4;

  static InterruptHandler& Instance();

  /// Blocks the signals that end a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
  /// SIGALRM, the real-time signals, ...) in the calling thread and starts the watching
  /// thread; installs the handlers for a closed output pipe (SIGPIPE) and for crashes. Call
  /// first in main, before any other thread exists, so that every later thread (the
  /// component's included) inherits the mask.
  void Start();
  /// Hands Ctrl-C, SIGTERM and SIGHUP over to another watcher, which keeps them blocked and
  /// takes them itself; the other signals still end the process here, after the cleanups.
  void Stop();
  /// At the end of the process, which is ending normally: a signal from now on changes
  /// nothing. Ends the process at once as a closed pipe does when its output was closed.
  void LeaveToExit();

  /// While set, the first Ctrl-C calls `action` on the watching thread instead of
  /// ending the process; the second one ends it. Clearing waits for a call in progress.
  void SetCancelAction(std::function<void()> action);
  void ClearCancelAction();
  /// True once a Ctrl-C has asked to cancel.
  bool Interrupted() const { return interrupted_.load(); }
  /// Becomes readable once a Ctrl-C has asked to cancel (after the cancel action has run),
  /// so that a wait for a key can stop.
  int WakeFd() const { return wakePipe_[0]; }

  /// Work that must be done when the process ends on a signal (restore the terminal,
  /// remove a temporary file). Run newest first. Answers an id for RemoveExitCleanup.
  int AddExitCleanup(std::function<void()> cleanup);
  void RemoveExitCleanup(int id);
  /// Called last when the process ends on a signal, with its exit status and the reason
  /// shown on stderr ("terminated"); one at a time, empty to remove.
  void SetEndReport(std::function<void(int status, const std::string& reason)> report);

  /// Work for a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), run in the signal handler
  /// of the crashing thread: `cleanup` may make async-signal-safe calls only. Answers a slot
  /// for RemoveCrashCleanup, or -1 when every slot is taken.
  int AddCrashCleanup(void (*cleanup)(void*), void* argument);
  void RemoveCrashCleanup(int slot);

 private:
  InterruptHandler() = default;
  void Watch();
  void HandleInterrupt();
  [[noreturn]] void EndProcess(int status, const std::string& reason);

  std::thread watcher_;
  pthread_t watcherHandle_{};
  std::atomic<bool> running_{false};
  std::atomic<bool> interrupted_{false};
  // Set once the process ends, by a signal or normally; whoever comes second waits for it.
  std::atomic<bool> ending_{false};
  int wakePipe_[2] = {-1, -1};
  std::mutex lock_;
  // Stop's request and the watcher's answer.
  bool handOverAsked_ = false;
  bool handedOver_ = false;
  std::condition_variable handOverDone_;
  // Held while the cancel action runs, so that clearing it waits for a call in flight
  // (the action may use objects that the clearing thread is about to destroy).
  std::mutex actionLock_;
  std::function<void()> cancelAction_;
  std::vector<std::pair<int, std::function<void()>>> cleanups_;
  std::function<void(int, const std::string&)> endReport_;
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
