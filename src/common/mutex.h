// A mutex for process-wide helpers and the guard that waits for it with a time-out.
#pragma once

#include <mutex>

namespace lanprobe {

/// One mutex per guarded resource. Like the operating-system mutexes the helpers
/// were written for, the thread that holds it may take it again (it must release
/// it as often), so helpers that call each other under one mutex do not deadlock.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

 private:
  friend class MutexLock;
  std::recursive_timed_mutex mutex_;
};

/// Waits up to `timeoutMs` for the mutex, then goes on whether or not it was
/// obtained; releases it on destruction only when it was obtained.
class MutexLock {
 public:
  /// `line` is the caller's source line, kept to tell guards apart when debugging.
  MutexLock(Mutex& mutex, unsigned timeoutMs, int line);
  ~MutexLock();
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  bool Obtained() const { return obtained_; }
  int Line() const { return line_; }

 private:
  Mutex& mutex_;
  int line_;
  bool obtained_;
};

}  // namespace lanprobe
