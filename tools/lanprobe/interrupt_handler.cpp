// Ctrl-C and the other signals that end lanprobe, taken by a dedicated thread.
#include "interrupt_handler.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "terminal.h"

namespace lanprobe::cli {
namespace {

// Sent by other processes, or by the kernel to the whole process; their default action
// ends it. SIGUSR2 from lanprobe itself only wakes the watching thread.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT,  SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU,
                                  SIGXFSZ, SIGIO,   SIGPWR,    SIGSTKFLT};
// Another watcher takes these after Stop.
constexpr int kHandedOverSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Raised in the thread that crashed, which cannot wait for the watcher.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

sigset_t WatchedSignals(bool handedOver) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndingSignals) sigaddset(&set, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
  // Written to a closed pipe: sent to the writing thread, which forwards it (below).
  sigaddset(&set, SIGPIPE);
  if (handedOver) {
    for (int signal : kHandedOverSignals) sigdelset(&set, signal);
  }
  return set;
}

bool IsHandedOver(int signal) {
  return std::find(std::begin(kHandedOverSignals), std::end(kHandedOverSignals), signal) !=
         std::end(kHandedOverSignals);
}

std::string Reason(int signal) {
  switch (signal) {
    case SIGINT:
      return "interrupted";
    case SIGTERM:
      return "terminated";
    case SIGHUP:
      return "hung up";
    case SIGPIPE:
      return "the output was closed";  // not shown: a reader that quits is no news
    default:
      break;
  }
  const char* name = ::sigabbrev_np(signal);
  if (name != nullptr) return std::string("ended by SIG") + name;
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    return "ended by SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  }
  return "ended by signal " + std::to_string(signal);
}

// State the signal handlers read: plain atomics, set before the handlers are installed.
std::atomic<bool> pipeBroken{false};
std::atomic<pthread_t> watcherThread{};
std::atomic<void (*)(void*)> crashCleanups[InterruptHandler::kCrashCleanupSlots];
std::atomic<void*> crashArguments[InterruptHandler::kCrashCleanupSlots];
struct sigaction previousCrashActions[std::size(kCrashSignals)];

// A write to a closed pipe raises SIGPIPE in the writing thread; the watcher ends the
// process after the cleanups, which cannot run here.
void ForwardBrokenPipe(int) {
  const int saved = errno;
  pipeBroken = true;
  ::pthread_kill(watcherThread.load(), SIGPIPE);
  errno = saved;
}

void OnCrash(int signal, siginfo_t* info, void*) {
  for (int slot = 0; slot < InterruptHandler::kCrashCleanupSlots; ++slot) {
    if (auto cleanup = crashCleanups[slot].exchange(nullptr)) cleanup(crashArguments[slot].load());
  }
  for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
    if (kCrashSignals[i] == signal) ::sigaction(signal, &previousCrashActions[i], nullptr);
  }
  // A fault repeats when its instruction runs again, now under the earlier action (the
  // default, or a sanitizer's report); a sent signal (abort's, kill's) is sent again.
  if (info == nullptr || info->si_code <= 0) ::raise(signal);
}

void InstallHandlers() {
  struct sigaction pipe {};
  pipe.sa_handler = ForwardBrokenPipe;
  pipe.sa_flags = SA_RESTART;
  sigemptyset(&pipe.sa_mask);
  ::sigaction(SIGPIPE, &pipe, nullptr);
  struct sigaction crash {};
  crash.sa_sigaction = OnCrash;
  crash.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&crash.sa_mask);
  for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
    ::sigaction(kCrashSignals[i], &crash, &previousCrashActions[i]);
  }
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
  const sigset_t set = WatchedSignals(false);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (wakePipe_[0] < 0 && ::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe_[0] = wakePipe_[1] = -1;
  }
  watcher_ = std::thread([this] { Watch(); });
  watcherHandle_ = watcher_.native_handle();
  watcherThread = watcherHandle_;
  InstallHandlers();
  // Every other thread gets SIGPIPE in its handler; only the watcher keeps it blocked.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

void InterruptHandler::LeaveToExit() {
  if (!running_.exchange(false)) return;
  if (pipeBroken) EndProcess(128 + SIGPIPE, Reason(SIGPIPE));
  // From here the process ends normally; a signal that comes meanwhile leaves the watcher
  // waiting for the exit, so that it never runs into the destruction of static objects.
  if (ending_.exchange(true)) {
    for (;;) ::pause();
  }
  watcher_.detach();
}

void InterruptHandler::Stop() {
  if (!running_.load()) return;
  std::unique_lock guard(lock_);
  if (handedOver_) return;
  handOverAsked_ = true;
  pthread_kill(watcherHandle_, SIGUSR2);
  handOverDone_.wait(guard, [this] { return handedOver_; });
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

void InterruptHandler::SetEndReport(std::function<void(int, const std::string&)> report) {
  std::lock_guard guard(lock_);
  endReport_ = std::move(report);
}

int InterruptHandler::AddCrashCleanup(void (*cleanup)(void*), void* argument) {
  std::lock_guard guard(lock_);
  for (int slot = 0; slot < kCrashCleanupSlots; ++slot) {
    if (crashCleanups[slot].load() != nullptr) continue;
    crashArguments[slot] = argument;
    crashCleanups[slot] = cleanup;
    return slot;
  }
  return -1;
}

void InterruptHandler::RemoveCrashCleanup(int slot) {
  if (slot < 0 || slot >= kCrashCleanupSlots) return;
  std::lock_guard guard(lock_);
  crashCleanups[slot] = nullptr;
  crashArguments[slot] = nullptr;
}

void InterruptHandler::Watch() {
  for (;;) {
    bool handedOver = false;
    {
      std::lock_guard guard(lock_);
      handedOver = handedOver_;
    }
    const sigset_t set = WatchedSignals(handedOver);
    siginfo_t info{};
    const int signal = ::sigwaitinfo(&set, &info);
    if (signal < 0) continue;
    {
      std::lock_guard guard(lock_);
      if (handOverAsked_ && !handedOver_) {
        handedOver_ = true;
        handedOver = true;
        handOverDone_.notify_all();
      }
    }
    // lanprobe's own wake-up (glibc reports pthread_kill's SI_TKILL as SI_USER); a SIGUSR2
    // from another process ends it like the other signals.
    if (signal == SIGUSR2 && info.si_code <= 0 && info.si_pid == ::getpid()) continue;
    if (handedOver && IsHandedOver(signal)) {
      // Came before the hand-over was seen: it is the other watcher's now.
      ::kill(::getpid(), signal);
      continue;
    }
    if (signal == SIGINT) {
      HandleInterrupt();
      continue;
    }
    EndProcess(128 + signal, Reason(signal));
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
    EndProcess(kInterruptedStatus, Reason(SIGINT));
  }
  interrupted_ = true;
  // The cancel goes first: a prompt that is released gets the empty answer, which
  // chooses its first option, and the test must by then know that it is canceled.
  action();
  if (wakePipe_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(wakePipe_[1], &byte, 1);
  }
}

void InterruptHandler::EndProcess(int status, const std::string& reason) {
  if (ending_.exchange(true)) {
    for (;;) ::pause();
  }
  std::vector<std::pair<int, std::function<void()>>> cleanups;
  std::function<void(int, const std::string&)> report;
  {
    std::lock_guard guard(lock_);
    cleanups = cleanups_;
    report = endReport_;
  }
  for (auto entry = cleanups.rbegin(); entry != cleanups.rend(); ++entry) entry->second();
  RestoreTerminal();
  if (status != 128 + SIGPIPE) {
    std::fprintf(stderr, "\nlanprobe: %s\n", reason.c_str());
    std::fflush(stderr);
  }
  if (report) report(status, reason);
  std::fflush(stdout);
  ::_exit(status);
}

}  // namespace lanprobe::cli
