// The time-out guard of Mutex.
#include "common/mutex.h"

#include <chrono>

namespace lanprobe {

MutexLock::MutexLock(Mutex& mutex, unsigned timeoutMs, int line)
    : mutex_(mutex),
      line_(line),
      obtained_(mutex.mutex_.try_lock_for(std::chrono::milliseconds(timeoutMs))) {}

MutexLock::~MutexLock() {
  if (obtained_) mutex_.mutex_.unlock();
}

}  // namespace lanprobe
