// The Linux thread manager: one std::thread per started routine.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "common/thread.h"

namespace lanprobe {

class ThreadPhoManagerLinux : public ThreadPhoManager {
 public:
  explicit ThreadPhoManagerLinux(ThreadRoutine routine) : ThreadPhoManager(routine) {}
  /// Waits for a thread that is still alive, so it never outlives its manager.
  ~ThreadPhoManagerLinux() override;

  bool StartThread(void* argument) override;
  /// Answers true only when no thread is alive: see the definition for why.
  bool KillThread() override;
  void WaitThread() override;

 private:
  using AliveFlag = std::shared_ptr<std::atomic<bool>>;

  void Body(AliveFlag alive);

  std::mutex lock_;      // guards the three fields below
  std::thread thread_;   // not joinable when no thread is kept (or while being waited for)
  AliveFlag alive_;      // true until the kept thread leaves Body; one flag per thread
  unsigned handle_ = 0;  // the kept thread's handle, as the log shows it
};

}  // namespace lanprobe
