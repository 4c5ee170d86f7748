// Wake-up server discovery (UDP broadcast) and the request (TCP) over adapter-bound sockets.
#include "tc/network/wake_up_request.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/debug_log.h"
#include "tc/network/linux/adapter_socket.h"

namespace lanprobe {
namespace {

// Room for one discovery answer; recvmsg cuts a longer datagram to this size, and only the
// sender's address is used anyway.
constexpr size_t kDiscoveryAnswerSize = 64;
// Bounds the read loops of both functions, so they end after this many rounds even if poll keeps
// waking without yielding data.
constexpr int kMaxReadRounds = 10000;

/// True when the datagram's kernel time stamp lies more than `waitMs` after `sentAt`; false
/// when it carries none.
bool ArrivedAfter(msghdr& message, const timespec& sentAt, int waitMs) {
  // Walks every control message; the first SCM_TIMESTAMPNS one decides and all others are skipped.
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec arrival{};
    std::memcpy(&arrival, CMSG_DATA(header), sizeof arrival);
    // Signed arithmetic absorbs the nanosecond borrow: sent at 5.900000000 s and arrived at
    // 6.100000000 s gives 1000000000 - 800000000 = 200000000 ns, which exceeds a waitMs of 150
    // (150000000 ns), so the answer is late.
    const long long elapsedNs =
        (static_cast<long long>(arrival.tv_sec) - sentAt.tv_sec) * 1000000000LL +
        (arrival.tv_nsec - sentAt.tv_nsec);
    return elapsedNs > static_cast<long long>(waitMs) * 1000000LL;
  }
  // Without a time stamp the answer counts as in time, and only the poll deadline applies.
  return false;
}

}  // namespace

std::string DiscoverWakeUpServer(const AdapterBinding& adapter, int waitMs) {
  ScopedSocket socket;
  // Opened on the adapter's interface and address; any failure here, as further on, ends discovery
  // with an empty string, the same result as no answer at all.
  const SocketStatus opened =
      OpenAdapterSocket(SOCK_DGRAM, adapter.interfaceName, adapter.ipv4Address, 0, false, socket);
  if (!opened.ok()) {
    DebugPrint("WOL discovery: %s\n", opened.Text().c_str());
    return {};
  }
  const int on = 1;
  // Without SO_BROADCAST the kernel refuses to send to the broadcast address.
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    DebugPrint("WOL discovery: SO_BROADCAST: %s\n", std::strerror(errno));
    return {};
  }
  // The kernel's arrival time decides whether an answer was in time, not when this thread
  // happened to be scheduled to read it.
  const bool stamped = ::setsockopt(socket.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
  sockaddr_in broadcast{};
  broadcast.sin_family = AF_INET;
  broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  broadcast.sin_port = htons(kWakeUpDiscoveryPort);
  const size_t length = std::strlen(kWakeUpDiscoveryMessage);
  // The realtime clock is used because SCM_TIMESTAMPNS stamps arrivals with it; the steady
  // deadline below only bounds the waiting.
  timespec sentAt{};
  ::clock_gettime(CLOCK_REALTIME, &sentAt);
  // A short send fails discovery just like an error.
  if (::sendto(socket.get(), kWakeUpDiscoveryMessage, length, 0,
               reinterpret_cast<const sockaddr*>(&broadcast),
               sizeof broadcast) != static_cast<ssize_t>(length)) {
    DebugPrint("WOL discovery: send: %s\n", std::strerror(errno));
    return {};
  }

  // The deadline starts after the send, so the stamp check and the poll window measure from nearly
  // the same moment.
  const SteadyDeadline deadline = SteadyDeadline::After(waitMs);
  char answer[kDiscoveryAnswerSize];
  sockaddr_in source{};
  for (int round = 0; round < kMaxReadRounds; ++round) {
    // Only the window counts: an answer after it is no answer.
    const SocketStatus waited = WaitForSocket(socket.get(), POLLIN, deadline);
    // Timing out is the ordinary outcome when no server answers, so it is not traced.
    if (waited.number() == ETIMEDOUT) return {};
    if (!waited.ok()) {
      DebugPrint("WOL discovery: %s\n", waited.Text().c_str());
      return {};
    }
    iovec data{answer, sizeof answer};
    // Sized for exactly one timespec control message; alignas keeps the cmsghdr access through
    // CMSG_FIRSTHDR properly aligned.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(socket.get(), &message, 0);
    // The first IPv4 datagram wins, and its sender is taken as the server whatever its content.
    if (n >= 0 && source.sin_family == AF_INET) {
      if (stamped && ArrivedAfter(message, sentAt, waitMs)) {
        DebugPrint("WOL discovery: the answer came too late\n");
        return {};
      }
      char text[INET_ADDRSTRLEN] = {};
      if (::inet_ntop(AF_INET, &source.sin_addr, text, sizeof text) == nullptr) return {};
      return text;
    }
    // EAGAIN, EWOULDBLOCK and EINTR simply start another round of waiting against the same
    // deadline.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      DebugPrint("WOL discovery: receive: %s\n", std::strerror(errno));
      return {};
    }
  }
  // Reached only when every round has passed without an answer, an error or the deadline.
  return {};
}

bool SendWakeUpRequest(const AdapterBinding& adapter, const std::string& server,
                       const std::string& request, int timeoutMs) {
  sockaddr_in target{};
  // The server text must parse as an IPv4 address; the port is always kWakeUpRequestPort.
  if (!Ipv4Endpoint(server, kWakeUpRequestPort, target).ok()) return false;
  ScopedSocket socket;
  const SocketStatus opened =
      OpenAdapterSocket(SOCK_STREAM, adapter.interfaceName, adapter.ipv4Address, 0, false, socket);
  if (!opened.ok()) {
    DebugPrint("WOL request: %s\n", opened.Text().c_str());
    return false;
  }
  // One deadline covers both the connect and the wait for the acknowledgement, so a slow connect
  // leaves less time for the answer.
  const SteadyDeadline deadline = SteadyDeadline::After(timeoutMs);
  if (const SocketStatus connected = ConnectBefore(socket.get(), target, deadline);
      !connected.ok()) {
    DebugPrint("Error connecting: %d\n", connected.number());
    return false;
  }

  // There is a single send with no retry; anything less than the whole request fails it.
  const ssize_t sent = ::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL);
  if (sent < 0) {
    DebugPrint("Error sending: %d\n", errno);
    return false;
  }
  if (static_cast<size_t>(sent) != request.size()) {
    DebugPrint("Error could not send the whole message: %d\n", static_cast<int>(sent));
    return false;
  }

  // The acknowledgement may arrive in several segments: read until all of it is in, the
  // server closes, or the time is up.
  const size_t expected = std::strlen(kWakeUpAcknowledgement);
  // Starts zeroed, and the reads below never write more than expected bytes in total.
  char answer[32] = {};
  size_t received = 0;
  for (int round = 0; round < kMaxReadRounds && received < expected; ++round) {
    // Asks only for the bytes still missing, so nothing after the acknowledgement is consumed.
    const ssize_t n = ::recv(socket.get(), answer + received, expected - received, 0);
    // A close before the whole acknowledgement is in ends the loop, and the final comparison then
    // fails.
    if (n == 0) break;
    if (n > 0) {
      received += static_cast<size_t>(n);
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      DebugPrint("Error receiving acknowledgement: %d\n", errno);
      return false;
    }
    // Reached only when recv would block or was interrupted.
    const SocketStatus waited = WaitForSocket(socket.get(), POLLIN, deadline);
    // A timeout also leaves through the final comparison, which fails because the text is
    // incomplete.
    if (waited.number() == ETIMEDOUT) break;
    if (!waited.ok()) {
      DebugPrint("Error receiving acknowledgement: %d\n", waited.number());
      return false;
    }
  }
  // Both the length and the bytes must match; for example, a 2-byte acknowledgement that arrives
  // one byte per round passes after two reads.
  return received == expected && std::memcmp(answer, kWakeUpAcknowledgement, expected) == 0;
}

}  // namespace lanprobe
