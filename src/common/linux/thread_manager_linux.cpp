// The Linux thread manager: starts, waits for and (where safe) ends std::threads.
#include "common/linux/thread_manager_linux.h"

#include <pthread.h>

#include <cerrno>
#include <exception>
#include <new>
#include <system_error>
#include <type_traits>
#include <utility>

#include "common/debug_log.h"

namespace lanprobe {
namespace {

// The low 32 bits of a pthread handle, for the log (glibc: an integer, musl: a pointer).
unsigned LoggedHandle(std::thread::native_handle_type handle) {
  if constexpr (std::is_pointer_v<std::thread::native_handle_type>) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle));
  } else {
    return static_cast<unsigned>(handle);
  }
}

bool IsCallingThread(const std::thread& thread) {
  return thread.get_id() == std::this_thread::get_id();
}

// Joins a thread that has ended or is about to; a thread cannot join itself, so
// from inside it the thread is let go (it touches nothing of ours any more).
void Release(std::thread& thread) {
  if (!thread.joinable()) return;
  if (IsCallingThread(thread)) {
    thread.detach();
  } else {
    thread.join();
  }
}

}  // namespace

std::unique_ptr<ThreadPhoManager> ThreadPhoManager::Create(ThreadRoutine routine) {
  DebugPrint("ThreadPhoManager::Create() is creating a ThreadPhoManagerLinux.\n");
  return std::make_unique<ThreadPhoManagerLinux>(routine);
}

ThreadPhoManagerLinux::~ThreadPhoManagerLinux() {
  std::thread thread;
  {
    std::lock_guard guard(lock_);
    thread = std::move(thread_);
  }
  // The worker uses this object until its routine has returned, so it must end first.
  Release(thread);
}

bool ThreadPhoManagerLinux::StartThread(void* argument) {
  std::thread earlier;
  {
    std::lock_guard guard(lock_);
    earlier = std::move(thread_);
  }
  // An earlier thread kept here has finished its routine (Start refuses otherwise);
  // it is joined outside the lock in case it still calls into its manager.
  Release(earlier);

  std::lock_guard guard(lock_);
  argument_ = argument;
  AliveFlag alive = std::make_shared<std::atomic<bool>>(true);
  try {
    thread_ = std::thread(&ThreadPhoManagerLinux::Body, this, alive);
  } catch (const std::system_error& error) {
    alive_.reset();
    DebugPrint("Unable to start new thread (err=%d)\n", error.code().value());
    return false;
  } catch (const std::bad_alloc&) {
    alive_.reset();
    DebugPrint("Unable to start new thread (err=%d)\n", ENOMEM);
    return false;
  }
  alive_ = std::move(alive);
  handle_ = LoggedHandle(thread_.native_handle());
  DebugPrint("Started new thread (handle=%xh)\n", handle_);
  return true;
}

// A thread cannot be ended from outside safely on Linux. pthread_cancel unwinds
// (or, asynchronously, simply stops) the worker wherever it is: inside malloc,
// holding a lock, in the middle of a host callback, leaving the process with
// locked mutexes and half-changed data. Asking it to stop and detaching it is no
// better, as the worker would go on using its manager and its Thread after they
// are deleted. So a live thread is reported as not terminated, and Stop fails
// until the routine has returned by itself.
bool ThreadPhoManagerLinux::KillThread() {
  std::lock_guard guard(lock_);
  if (alive_ && alive_->load()) {
    DebugPrint("ERROR: Thread %x: unable to terminate. (errcode = %d)\n", handle_, ENOTSUP);
    return false;
  }
  Release(thread_);
  alive_.reset();
  handle_ = 0;
  return true;
}

void ThreadPhoManagerLinux::WaitThread() {
  std::thread thread;
  AliveFlag alive;
  unsigned handle = 0;
  {
    std::lock_guard guard(lock_);
    if (!thread_.joinable() || IsCallingThread(thread_)) return;
    // Joined outside the lock, so the worker may still call into its manager;
    // the alive flag stays until then, so a KillThread meanwhile still fails.
    thread = std::move(thread_);
    alive = alive_;
    handle = handle_;
  }
  DebugPrint("Waiting for thread %x ...\n", handle);
  thread.join();
  DebugPrint("Done waiting for thread %x.\n", handle);
  std::lock_guard guard(lock_);
  if (alive_ == alive) {
    alive_.reset();
    handle_ = 0;
  }
}

void ThreadPhoManagerLinux::Body(AliveFlag alive) {
  RunRoutine();
  alive->store(false);
}

}  // namespace lanprobe
