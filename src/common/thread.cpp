// The platform-independent half of threads: start and stop rules, the worker
// body and the Thread base class.
#include "common/thread.h"

namespace lanprobe {

bool ThreadPhoManager::Start(void* argument) {
  uint32_t idle = kIdle;
  if (!state_.compare_exchange_strong(idle, kStarted)) return false;
  if (StartThread(argument)) return true;
  // No thread came to life, so nothing is started: a later Start may try again.
  state_ = kIdle;
  return false;
}

bool ThreadPhoManager::Stop() {
  if (state_.load() == kIdle) return false;
  if (!KillThread()) return false;
  state_ = kIdle;
  return true;
}

void ThreadPhoManager::ThreadExited(uintptr_t /*result*/) {}

void ThreadPhoManager::RunRoutine() {
  if (routine_ == nullptr) {
    state_ = kIdle;  // nothing to run: the thread has ended, so it is no longer started
    return;
  }
  state_ = kRunning;
  uintptr_t result = 0;
  try {
    result = routine_(argument_);
  } catch (...) {
    result = 0;  // nothing may escape a worker thread
  }
  state_ = kIdle;
  try {
    ThreadExited(result);
  } catch (...) {
  }
}

Thread::~Thread() = default;

bool Thread::Start() {
  if (!manager_) manager_ = ThreadPhoManager::Create(&Thread::Entry);
  if (manager_->State() != ThreadPhoManager::kIdle) return false;
  finished_ = false;
  return manager_->Start(this);
}

void Thread::Wait() {
  if (manager_) manager_->WaitThread();
}

uintptr_t Thread::Entry(void* self) {
  auto* thread = static_cast<Thread*>(self);
  // Finished also when Run ends by an exception, so no one waits for it in vain.
  struct MarkFinished {
    Thread* thread;
    ~MarkFinished() { thread->finished_ = true; }
  } mark{thread};
  thread->Run();
  return 0;
}

}  // namespace lanprobe
