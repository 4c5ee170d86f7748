// The time-out guard of Mutex.
#include "common/mutex.h"

#include <chrono>

namespace lanprobe {

namespace {

// The deadline is taken on the wall clock: the library waits for it with
// pthread_mutex_timedlock, which ThreadSanitizer follows, whereas a steady-clock
// wait goes through pthread_mutex_clocklock, which older sanitizer runtimes do
// not see, so they would report every guarded section as a race.
bool TryLockFor(std::recursive_timed_mutex& mutex, unsigned timeoutMs) {
  return mutex.try_lock_until(std::chrono::system_clock::now() +
                              std::chrono::milliseconds(timeoutMs));
}

}  // namespace

MutexLock::MutexLock(Mutex& mutex, unsigned timeoutMs, int line)
    : mutex_(mutex), line_(line), obtained_(TryLockFor(mutex.mutex_, timeoutMs)) {}

MutexLock::~MutexLock() {
  if (obtained_) mutex_.mutex_.unlock();
}

}  // namespace lanprobe
