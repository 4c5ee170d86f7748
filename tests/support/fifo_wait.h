// Runs code that must not wait on a FIFO, and gets it through if it does, so that a test of
// "never waits" fails rather than hangs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

namespace lanprobe::testing {

/// Runs `work` on another thread. When it has not finished after `bound`, opens and closes the
/// FIFO `fifo` at both ends (at most 100 times) until the waiting open or read gets through.
/// True when `work` finished within the bound, without help.
inline bool FinishesWithoutWaitingOn(const std::string& fifo, const std::function<void()>& work,
                                     std::chrono::seconds bound = std::chrono::seconds(20)) {
  std::future<void> done = std::async(std::launch::async, work);
  if (done.wait_for(bound) == std::future_status::ready) {
    done.get();
    return true;
  }
  for (int tries = 0;
       tries < 100 && done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready;
       ++tries) {
    // Open for reading and writing, a FIFO never waits, and it serves as either end.
    const int both = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (both >= 0) ::close(both);
  }
  done.get();
  return false;
}

}  // namespace lanprobe::testing
