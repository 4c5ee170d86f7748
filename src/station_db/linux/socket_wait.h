// Waiting on a connection's socket in short slices, so that a deadline and a cancel check are
// honoured while the database is slow.
#pragma once

#include <chrono>
#include <functional>

namespace lanprobe {

enum class SocketWait {
  kReady,     ///< the socket is ready for what was asked
  kCanceled,  ///< the cancel check answered true
  kTimedOut,  ///< the deadline passed
  kFailed,    ///< poll(2) failed or the socket is invalid
};

/// What to wait for.
enum class SocketEvent { kReadable, kWritable, kEither };

/// Waits until `fd` is ready for `event`, polling `canceled` (when set) at least every 100 ms
/// and giving up at `deadline`. The cancel check and the deadline are looked at before the
/// socket, so a wait that is due ends even when data keep coming.
SocketWait WaitForSocket(int fd, SocketEvent event, std::chrono::steady_clock::time_point deadline,
                         const std::function<bool()>& canceled);

}  // namespace lanprobe
