// Ctrl-C, SIGTERM and SIGHUP for lanprobe serve.
#include "web/shutdown_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

namespace lanprobe::web {

ShutdownSignals::ShutdownSignals(std::function<void()> onFirst) : onFirst_(std::move(onFirst)) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  // Threads started after this inherit the blocked mask, the watcher among them; a thread that has
  // these signals unblocked would take them itself, and the signalfd would never see them.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  // Without both descriptors no watcher starts, ok() is false, and the destructor skips the wakeup
  // and the join.
  if (ok()) watcher_ = std::thread([this] { Watch(); });
}

ShutdownSignals::~ShutdownSignals() {
  if (watcher_.joinable()) {
    const uint64_t one = 1;
    // The eventfd write wakes the watcher's poll so that it returns and the join below can finish.
    [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof(one));
    watcher_.join();
  }
  if (stopper_.joinable()) stopper_.join();
  if (signalFd_ >= 0) ::close(signalFd_);
  if (stopFd_ >= 0) ::close(stopFd_);
}

void ShutdownSignals::Watch() {
  int received = 0;
  for (;;) {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A stop request wins over a signal that arrives in the same wakeup.
    if ((fds[1].revents & POLLIN) != 0) return;
    signalfd_siginfo info{};
    if (::read(signalFd_, &info, sizeof(info)) != static_cast<ssize_t>(sizeof(info))) continue;
    // Only fully read signals count: the first gives received 1 and starts the stop, the second
    // gives 2 and ends the process through _exit, without destructors or joins.
    if (++received > 1) {
      std::fputs("\nlanprobe: interrupted again; quitting at once\n", stderr);
      std::fflush(stderr);
      ::_exit(kForcedStatus);
    }
    std::fputs("\nlanprobe: stopping: canceling the running tests (again to quit at once)\n",
               stderr);
    std::fflush(stderr);
    // The stop runs apart from this loop, which goes back to poll and so can still catch a second
    // signal while the runs are waited for.
    stopper_ = std::thread([this] {
      try {
        onFirst_();
      } catch (const std::exception& error) {
        // An exception would otherwise escape the thread's function and end the process through
        // std::terminate.
        std::fprintf(stderr, "lanprobe: stopping failed: %s\n", error.what());
        ::_exit(kForcedStatus);
      }
    });
  }
}

}  // namespace lanprobe::web
