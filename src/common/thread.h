// Threads for work beside a running test: the Thread base class and the
// platform thread manager it runs on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace lanprobe {

/// What a managed thread runs: one pointer-sized argument, a pointer-sized result.
using ThreadRoutine = uintptr_t (*)(void* argument);

/// One platform thread running one routine; the platform decides how.
class ThreadPhoManager {
 public:
  /// The states of the thread.
  enum : uint32_t {
    kIdle = 0,     ///< not started, or the routine has returned
    kStarted = 1,  ///< started, routine not yet entered
    kRunning = 2,  ///< the routine runs
  };

  /// The platform's manager for `routine`; logs which one it creates.
  static std::unique_ptr<ThreadPhoManager> Create(ThreadRoutine routine);

  virtual ~ThreadPhoManager() = default;
  ThreadPhoManager(const ThreadPhoManager&) = delete;
  ThreadPhoManager& operator=(const ThreadPhoManager&) = delete;

  /// Starts a thread running the routine on `argument`; false when already started
  /// or when no thread could be created.
  bool Start(void* argument);
  /// Ends the thread; false when not started or when it cannot be ended.
  bool Stop();

  /// Creates the platform thread; false (and a log line) when it cannot.
  virtual bool StartThread(void* argument) = 0;
  /// Ends the thread by force; true when no thread is left.
  virtual bool KillThread() = 0;
  /// Waits until the thread has ended (without time limit); nothing without a thread.
  virtual void WaitThread() = 0;
  /// Called in the worker thread after the routine returned, with its result.
  virtual void ThreadExited(uintptr_t result);

  uint32_t State() const { return state_.load(); }

 protected:
  explicit ThreadPhoManager(ThreadRoutine routine) : routine_(routine) {}

  /// The body of every worker thread: runs the routine (an exception it raises
  /// gives result 0), then reports the result through ThreadExited.
  void RunRoutine();

  ThreadRoutine routine_;
  std::atomic<uint32_t> state_{kIdle};
  void* argument_ = nullptr;
};

/// Work that runs in a thread of its own: derive, implement Run, call Start.
/// Destroy a Thread only after Run has returned (Finished, or Wait).
class Thread {
 public:
  Thread() = default;
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  /// The work of the thread.
  virtual void Run() = 0;

  /// Starts Run in a new thread and returns at once; false when it is still
  /// running from an earlier Start or no thread could be created.
  bool Start();
  /// Waits until the thread has ended; nothing when it was never started.
  void Wait();
  /// True once Run has returned in the worker thread.
  bool Finished() const { return finished_.load(); }
  /// The platform thread; null before the first Start.
  ThreadPhoManager* Manager() const { return manager_.get(); }

 private:
  static uintptr_t Entry(void* self);

  std::atomic<bool> finished_{false};
  std::unique_ptr<ThreadPhoManager> manager_;
};

}  // namespace lanprobe
