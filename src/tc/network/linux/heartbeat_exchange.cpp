// The heartbeat exchange over TCP: a listener on the adapter for the node under test, and
// the partner's sender.
#include "tc/network/heartbeat_exchange.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/clock.h"
#include "common/debug_log.h"
#include "common/printable_text.h"
#include "tc/network/linux/adapter_socket.h"

namespace lanprobe {
namespace {

// Connections that have not said anything yet are kept side by side, so a silent one
// cannot hold the line while the real partner waits behind it.
constexpr size_t kMaxPendingConnections = 8;
// Beyond this many connections in one wait, someone is flooding the port: give up.
constexpr int kMaxConnections = 256;
// Longest real-time pause between looks at the clock, the deadline and the stop request.
constexpr int kSliceMs = 50;
// How long the answer may take to leave once the heartbeat is in.
constexpr int kAnswerSendMs = 1000;
// Pause before the partner tries again to reach a node that is not listening yet.
constexpr uint64_t kRetryPauseMs = 100;
constexpr int kMaxConnectAttempts = 10000;
constexpr int kMaxReadRounds = 100000;

struct PendingConnection {
  ScopedSocket socket;
  std::string received;
};

/// Sends all of `text` before `deadline`; false when the peer does not take it.
bool SendAll(int fd, const std::string& text, const SteadyDeadline& deadline) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (!WaitForSocket(fd, POLLOUT, deadline).ok()) return false;
  }
  return true;
}

enum class ReadOutcome {
  kMore,      ///< a proper start so far
  kComplete,  ///< all of the expected text
  kClosed,    ///< the connection ended (closed or reset) before all of it came
  kRejected,  ///< something else arrived
};

/// Reads what has arrived on a connection that should be sending `expected`.
ReadOutcome ReadExpected(int fd, std::string& received, const std::string& expected) {
  char buffer[64];
  for (int reads = 0; reads < 64 && received.size() < expected.size(); ++reads) {
    const size_t wanted = std::min(sizeof buffer, expected.size() - received.size());
    const ssize_t n = ::recv(fd, buffer, wanted, 0);
    if (n == 0) return ReadOutcome::kClosed;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return ReadOutcome::kMore;
      return ReadOutcome::kClosed;
    }
    received.append(buffer, static_cast<size_t>(n));
    if (expected.compare(0, received.size(), received) != 0) return ReadOutcome::kRejected;
  }
  return received.size() == expected.size() ? ReadOutcome::kComplete : ReadOutcome::kMore;
}

}  // namespace

bool ReceiveHeartbeat(const AdapterBinding& adapter, uint16_t port, const std::string& message,
                      const std::string& answer, uint32_t timeoutSeconds,
                      const std::function<bool()>& stop) {
  if (message.empty()) return false;
  ScopedSocket listener;
  const SocketStatus opened = OpenAdapterSocket(SOCK_STREAM, adapter.interfaceName,
                                                adapter.ipv4Address, port, true, listener);
  if (!opened.ok()) {
    DebugPrint("Heartbeat: cannot listen: %s\n", opened.Text().c_str());
    return false;
  }
  if (::listen(listener.get(), static_cast<int>(kMaxPendingConnections)) != 0) {
    DebugPrint("Heartbeat: listen: %s\n", std::strerror(errno));
    return false;
  }
  DebugPrint("Heartbeat: waiting %u s on %s:%u (%s)\n", timeoutSeconds, adapter.ipv4Address.c_str(),
             static_cast<unsigned>(port), adapter.interfaceName.c_str());

  const SteadyDeadline deadline =
      SteadyDeadline::After(static_cast<long long>(timeoutSeconds) * 1000);
  std::vector<PendingConnection> pending;
  int accepted = 0;
  for (;;) {
    const int remaining = deadline.RemainingMs();
    if (remaining == 0 || (stop && stop())) break;
    if (accepted >= kMaxConnections && pending.empty()) {
      DebugPrint("Heartbeat: %d connections without a heartbeat, giving up\n", accepted);
      break;
    }

    std::vector<pollfd> watched;
    watched.push_back({accepted < kMaxConnections ? listener.get() : -1, POLLIN, 0});
    for (const PendingConnection& connection : pending) {
      watched.push_back({connection.socket.get(), POLLIN, 0});
    }
    const int ready = ::poll(watched.data(), watched.size(), std::min(remaining, kSliceMs));
    if (ready < 0 && errno != EINTR) {
      DebugPrint("Heartbeat: poll: %s\n", std::strerror(errno));
      break;
    }
    if (ready <= 0) continue;

    // Connections first: the index of each still matches `watched`.
    for (size_t i = pending.size(); i-- > 0;) {
      if (watched[i + 1].revents == 0) continue;
      PendingConnection& connection = pending[i];
      const ReadOutcome outcome =
          ReadExpected(connection.socket.get(), connection.received, message);
      if (outcome == ReadOutcome::kMore) continue;
      if (outcome == ReadOutcome::kComplete) {
        if (!SendAll(connection.socket.get(), answer, SteadyDeadline::After(kAnswerSendMs))) {
          DebugPrint("Heartbeat: the answer could not be sent\n");
        }
        DebugPrint("Heartbeat: received\n");
        return true;
      }
      DebugPrint("Heartbeat: a connection closed without a heartbeat\n");
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    }

    if ((watched[0].revents & POLLIN) != 0) {
      ScopedSocket connection(
          ::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      // A failed accept counts too, so that a persistent failure cannot spin until the deadline.
      ++accepted;
      if (connection.valid()) {
        if (pending.size() >= kMaxPendingConnections) pending.erase(pending.begin());
        pending.push_back({std::move(connection), {}});
      }
    }
  }
  DebugPrint("Heartbeat: none received\n");
  return false;
}

bool SendHeartbeat(const std::string& address, int timeoutMs, std::string& error) {
  sockaddr_in node{};
  if (!Ipv4Endpoint(address, kHeartbeatPort, node).ok()) {
    error = "'" + address + "' is not an IPv4 address";
    return false;
  }
  const SteadyDeadline deadline = SteadyDeadline::After(timeoutMs);
  const std::string where = address + ":" + std::to_string(kHeartbeatPort);

  ScopedSocket socket;
  for (int attempt = 0; attempt < kMaxConnectAttempts && !socket.valid(); ++attempt) {
    ScopedSocket candidate(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!candidate.valid()) {
      error = std::string("socket: ") + std::strerror(errno);
      return false;
    }
    const SocketStatus connected = ConnectBefore(candidate.get(), node, deadline);
    if (connected.ok()) {
      socket = std::move(candidate);
      break;
    }
    // The node may not be listening yet, or its link may still be coming up.
    const int result = connected.number();
    const bool transient = result == ECONNREFUSED || result == EHOSTUNREACH ||
                           result == ENETUNREACH || result == ETIMEDOUT;
    const int remaining = deadline.RemainingMs();
    if (!transient || remaining == 0) {
      error = "cannot connect to " + where + ": " + std::strerror(result);
      return false;
    }
    SleepMilliseconds(std::min<uint64_t>(kRetryPauseMs, static_cast<uint64_t>(remaining)));
  }
  if (!socket.valid()) {
    error = "cannot connect to " + where;
    return false;
  }

  if (!SendAll(socket.get(), kHeartbeatMessage, deadline)) {
    error = "the heartbeat could not be sent to " + where;
    return false;
  }
  const std::string expected = kHeartbeatAnswer;
  std::string received;
  for (int round = 0; round < kMaxReadRounds; ++round) {
    const ReadOutcome outcome = ReadExpected(socket.get(), received, expected);
    if (outcome == ReadOutcome::kComplete) return true;
    // The node's bytes are shown escaped: they reach the operator's terminal.
    if (outcome == ReadOutcome::kClosed) {
      error = received.empty()
                  ? "the node closed the connection without an acknowledgement"
                  : "the node closed the connection after '" + PrintableText(received) +
                        "', before the whole acknowledgement";
      return false;
    }
    if (outcome == ReadOutcome::kRejected) {
      error = "unexpected answer '" + PrintableText(received) + "'";
      return false;
    }
    const SocketStatus waited = WaitForSocket(socket.get(), POLLIN, deadline);
    if (waited.number() == ETIMEDOUT) break;
    if (!waited.ok()) {
      error = waited.Text();
      return false;
    }
  }
  error = "no acknowledgement from " + where;
  return false;
}

}  // namespace lanprobe
