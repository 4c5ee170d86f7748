// Ctrl-C and termination signals, taken by a dedicated thread with sigwait.
#include "interrupt_handler.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "terminal.h"

namespace lanprobe::cli {
namespace {

// SIGUSR2 only wakes the watching thread when it is asked to stop.
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGUSR2);
  return set;
}

}  // namespace

InterruptHandler& InterruptHandler::Instance() {
  // Never destroyed: the watching thread may still be waiting in sigwait when the process
  // ends, and it must find its state intact until then.
  static InterruptHandler* const handler = new InterruptHandler;
  return *handler;
}

void InterruptHandler::Start() {
  if (running_.exchange(true)) return;
  sigset_t set = WatchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (wakePipe_[0] < 0 && ::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe_[0] = wakePipe_[1] = -1;
  }
  stopping_ = false;
  watcher_ = std::thread([this] { Watch(); });
  watcherHandle_ = watcher_.native_handle();
}

void InterruptHandler::LeaveToExit() {
  if (!running_.exchange(false)) return;
  // Waking and joining the thread would only delay the exit; it waits in sigwait, touches
  // nothing until a signal comes, and ends with the process. A signal that comes meanwhile
  // still ends the process the way it would have during the command.
  watcher_.detach();
}

void InterruptHandler::Stop() {
  if (!running_.exchange(false)) return;
  stopping_ = true;
  pthread_kill(watcherHandle_, SIGUSR2);
  watcher_.join();
}

void InterruptHandler::SetCancelAction(std::function<void()> action) {
  std::lock_guard running(actionLock_);
  std::lock_guard guard(lock_);
  cancelAction_ = std::move(action);
}

void InterruptHandler::ClearCancelAction() {
  std::lock_guard running(actionLock_);
  std::lock_guard guard(lock_);
  cancelAction_ = nullptr;
}

int InterruptHandler::AddExitCleanup(std::function<void()> cleanup) {
  std::lock_guard guard(lock_);
  cleanups_.emplace_back(nextCleanupId_, std::move(cleanup));
  return nextCleanupId_++;
}

void InterruptHandler::RemoveExitCleanup(int id) {
  std::lock_guard guard(lock_);
  std::erase_if(cleanups_, [id](const auto& entry) { return entry.first == id; });
}

void InterruptHandler::Watch() {
  const sigset_t set = WatchedSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (signal == SIGUSR2) {
      if (stopping_) return;
      continue;
    }
    if (signal == SIGINT) {
      HandleInterrupt();
      continue;
    }
    EndProcess(128 + signal, signal == SIGTERM ? "terminated" : "hung up");
  }
}

void InterruptHandler::HandleInterrupt() {
  std::unique_lock running(actionLock_);
  std::function<void()> action;
  {
    std::lock_guard guard(lock_);
    action = cancelAction_;
  }
  if (!action || interrupted_.load()) {
    running.unlock();
    EndProcess(kInterruptedStatus, "interrupted");
  }
  interrupted_ = true;
  if (wakePipe_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(wakePipe_[1], &byte, 1);
  }
  action();
}

void InterruptHandler::EndProcess(int status, const char* message) {
  std::vector<std::pair<int, std::function<void()>>> cleanups;
  {
    std::lock_guard guard(lock_);
    cleanups = cleanups_;
  }
  for (auto entry = cleanups.rbegin(); entry != cleanups.rend(); ++entry) entry->second();
  RestoreTerminal();
  std::fprintf(stderr, "\nlanprobe: %s\n", message);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace lanprobe::cli
