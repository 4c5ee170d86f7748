// Waiting on a connection's socket in short slices.
#include "station_db/linux/socket_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace lanprobe {

SocketWait WaitForSocket(int fd, SocketEvent event, std::chrono::steady_clock::time_point deadline,
                         const std::function<bool()>& canceled) {
  using std::chrono::milliseconds;
  if (fd < 0) return SocketWait::kFailed;
  constexpr milliseconds kSlice{100};
  short events = POLLIN;
  if (event == SocketEvent::kWritable) events = POLLOUT;
  if (event == SocketEvent::kEither) events = POLLIN | POLLOUT;
  // Bounded by the deadline: each round waits at most one slice.
  for (;;) {
    if (canceled && canceled()) return SocketWait::kCanceled;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return SocketWait::kTimedOut;
    const auto left = std::chrono::ceil<milliseconds>(deadline - now);
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min(left, kSlice).count()));
    if (ready > 0) {
      // An error or hang-up is "ready" too: libpq reads it and reports the reason.
      return SocketWait::kReady;
    }
    if (ready < 0 && errno != EINTR) return SocketWait::kFailed;
  }
}

}  // namespace lanprobe
