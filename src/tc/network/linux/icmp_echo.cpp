// The ICMP echo engine on Linux: resolves the target and the adapter's address,
// sends four echo requests through a socket pinned to the adapter and waits for
// each one's own reply.
#include "tc/network/icmp_echo.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "common/clock.h"
#include "common/debug_log.h"
#include "tc/network/echo_reply.h"
#include "tc/network/internet_checksum.h"
#include "tc/network/linux/adapter_socket.h"
#include "tc/network/linux/icmp_socket.h"

namespace lanprobe {
namespace {

// Failure numbers of the engine's debug log.
enum EchoError {
  // Each number is thrown inside an EchoFailure and is only logged by PingFourTimes, which returns
  // false for every one of them alike.
  kBadName = 1,
  kNoBindAddress = 2,
  kSocketFailed = 3,
  kBindFailed = 6,
  kSendFailed = 8,
  kWaitFailed = 9,
  kTimedOut = 10,
};

// Thrown from any step of a session. PingFourTimes catches it, so replies already pushed into the
// report stay there when a later echo fails.
struct EchoFailure {
  int number;
};

// Set on the socket and also printed in each reply line, so the log shows the TTL that was sent,
// not the one the reply carried.
constexpr int kTtl = 128;
// The 8-byte ICMP echo header (type, code, checksum, identifier, sequence) followed by
// kEchoDataBytes of filler.
constexpr size_t kRequestBytes = 8 + kEchoDataBytes;
// The largest IP datagram, so any reply, header included, fits whole into the receive buffer.
constexpr size_t kReceiveBytes = 65535;
// Slept after every echo, the last one included.
constexpr uint64_t kPauseMs = 1000;
// A flood of foreign datagrams must not keep an echo waiting past its time-out,
// nor spin without end if the clock stood still.
constexpr int kMaxDatagramsPerEcho = 100000;

// Owns one getaddrinfo result list and frees it once; copying is deleted so two owners can never
// free the same list.
class AddressList {
 public:
  AddressList() = default;
  ~AddressList() {
    if (list_ != nullptr) ::freeaddrinfo(list_);
  }
  AddressList(const AddressList&) = delete;
  AddressList& operator=(const AddressList&) = delete;

  /// getaddrinfo with service "0" and only the family as hint; answers its code.
  int Resolve(const std::string& text, int family) {
    addrinfo hints{};
    hints.ai_family = family;
    return ::getaddrinfo(text.c_str(), "0", &hints, &list_);
  }
  // Only valid after Resolve returned 0; only the first result is ever used.
  const addrinfo& first() const { return *list_; }

 private:
  addrinfo* list_ = nullptr;
};

std::string NumericHost(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST] = {};
  char service[NI_MAXSERV] = {};
  const int rc = ::getnameinfo(address, length, host, sizeof host, service, sizeof service,
                               NI_NUMERICHOST | NI_NUMERICSERV);
  if (rc != 0) {
    DebugPrint("%s: getnameinfo failed: %d\n", "resolve", rc);
    return std::string();
  }
  // The service is always "0" from Resolve, so a bare host comes back; any other port is appended
  // as host:port.
  if (std::strcmp(service, "0") == 0) return host;
  return std::string(host) + ":" + service;
}

// Compares addresses only, never ports or scope. Anything not AF_INET is treated as IPv6, which
// holds because Run admits only those two families.
bool SameHost(const sockaddr_storage& source, const addrinfo& target) {
  if (source.ss_family != target.ai_family) return false;
  if (source.ss_family == AF_INET) {
    return reinterpret_cast<const sockaddr_in&>(source).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in*>(target.ai_addr)->sin_addr.s_addr;
  }
  return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(source).sin6_addr,
                     &reinterpret_cast<const sockaddr_in6*>(target.ai_addr)->sin6_addr,
                     sizeof(in6_addr)) == 0;
}

Ipv6Bytes Ipv6Of(const sockaddr* address) {
  Ipv6Bytes bytes{};
  std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr,
              bytes.size());
  return bytes;
}

// Sequences follow the millisecond tick, as ping's do, but never repeat the
// previous echo's: a late answer to that one must not count for this one.
uint16_t NextSequence(std::optional<uint16_t>& previous) {
  // Example: a tick ending in 0xFFFF gives 0xFFFF; if the previous echo used 0xFFFF too, the
  // increment wraps to 0.
  auto sequence = static_cast<uint16_t>(TickCount() & 0xFFFF);
  if (previous && sequence == *previous) ++sequence;
  previous = sequence;
  return sequence;
}

class EchoSession {
 public:
  EchoSession(const EchoRequest& request, EchoReport& report)
      : request_(request), report_(report) {}

  void Run() {
    if (const int rc = target_.Resolve(request_.target, AF_UNSPEC); rc != 0) {
      DebugPrint("Invalid address %s, getaddrinfo failed: %d\n", request_.target.c_str(), rc);
      DebugPrint("bad name %s\n", request_.target.c_str());
      throw EchoFailure{kBadName};
    }
    // Only the first resolved address is used; any other family is rejected as a bad name.
    const int family = target_.first().ai_family;
    if (family != AF_INET && family != AF_INET6) {
      DebugPrint("bad name %s\n", request_.target.c_str());
      throw EchoFailure{kBadName};
    }
    // Resolved in the target's family, so a bind address of the other family fails here rather
    // than at bind.
    if (bind_.Resolve(request_.bindAddress, family) != 0) {
      DebugPrint("Unable to obtain the bind address!\n");
      throw EchoFailure{kNoBindAddress};
    }
    OpenSocket(family);

    report_.target = NumericHost(target_.first().ai_addr, target_.first().ai_addrlen);
    DebugPrint("\nPinging %s with %d bytes of data\n\n", report_.target.c_str(), kEchoDataBytes);
    // The process id for a raw socket, or the kernel-assigned port for a ping socket; shared by
    // all echoes of the run.
    const uint16_t identifier = socket_.Identifier();
    std::optional<uint16_t> previous;
    for (int echo = 0; echo < kEchoCount; ++echo) {
      const EchoKey key{family == AF_INET6, identifier, NextSequence(previous)};
      SendRequest(key);
      // Echoes are strictly one at a time: a time-out throws and ends the whole run, so later
      // echoes are never sent.
      report_.replies.push_back(AwaitReply(key));
      SleepMilliseconds(kPauseMs);
    }
  }

 private:
  void OpenSocket(int family) {
    if (const SocketStatus status = socket_.Open(family); !status.ok()) {
      DebugPrint("socket failed: %d\n", status.number());
      throw EchoFailure{kSocketFailed};
    }
    // A TTL that cannot be set is only logged; the echo goes out with the system default.
    if (const SocketStatus status = socket_.SetTtl(kTtl); !status.ok()) {
      DebugPrint("SetTtl: setsockopt failed: %d\n", status.number());
    }
    // Pinned to the adapter, an echo cannot leave through another one and pass.
    const SocketStatus bound =
        socket_.Bind(request_.interfaceName, bind_.first().ai_addr, bind_.first().ai_addrlen);
    if (!bound.ok()) {
      DebugPrint("bind failed: %s\n", bound.Text().c_str());
      throw EchoFailure{kBindFailed};
    }
  }

  void SendRequest(const EchoKey& key) {
    std::array<uint8_t, kRequestBytes> packet{};
    packet[0] = key.ipv6 ? kIcmpv6EchoRequest : kIcmpEchoRequest;
    // The identifier and sequence bytes are copied as they lie in memory, not converted to network
    // order.
    std::memcpy(&packet[4], &key.identifier, sizeof key.identifier);
    std::memcpy(&packet[6], &key.sequence, sizeof key.sequence);
    // Filler differs by family, 0x45 for IPv4 and 0x23 for IPv6.
    std::memset(&packet[8], key.ipv6 ? 0x23 : 0x45, kEchoDataBytes);
    uint16_t checksum = 0;
    if (!key.ipv6) {
      // Computed while the checksum field is still zero, then written into bytes 2 and 3 below.
      checksum = InternetChecksum(packet);
    } else {
      sockaddr_storage local{};
      socklen_t length = sizeof local;
      // The kernel fills ICMPv6 checksums itself; ours is right only with the
      // source it chose, which is the bound address.
      if (::getsockname(socket_.fd(), reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        checksum = Icmpv6Checksum(Ipv6Of(reinterpret_cast<const sockaddr*>(&local)),
                                  Ipv6Of(target_.first().ai_addr), packet);
      }
    }
    std::memcpy(&packet[2], &checksum, sizeof checksum);

    // Taken just before sendto, so the measured time includes the send call.
    sent_ = std::chrono::steady_clock::now();
    const ssize_t sent = ::sendto(socket_.fd(), packet.data(), packet.size(), 0,
                                  target_.first().ai_addr, target_.first().ai_addrlen);
    if (sent != static_cast<ssize_t>(packet.size())) {
      DebugPrint("sendto failed: %d\n", sent < 0 ? errno : 0);
      throw EchoFailure{kSendFailed};
    }
  }

  EchoReply AwaitReply(const EchoKey& key) {
    const SteadyDeadline deadline = SteadyDeadline::After(request_.timeoutMs);
    // Each datagram read, wanted or not, counts toward the bound, so the loop also ends if the
    // deadline never passes.
    for (int datagrams = 0; datagrams < kMaxDatagramsPerEcho; ++datagrams) {
      const SocketStatus waited = WaitForSocket(socket_.fd(), POLLIN, deadline);
      if (waited.number() == ETIMEDOUT) break;
      if (!waited.ok()) {
        DebugPrint("poll failed: %d\n", waited.number());
        throw EchoFailure{kWaitFailed};
      }

      sockaddr_storage source{};
      socklen_t sourceLength = sizeof source;
      const ssize_t received =
          ::recvfrom(socket_.fd(), buffer_.data(), buffer_.size(), MSG_DONTWAIT,
                     reinterpret_cast<sockaddr*>(&source), &sourceLength);
      // A ping socket reports ICMP errors (unreachable and the like) here;
      // they end no wait: only the time-out does.
      if (received < 0) continue;
      // Taken before filtering, so the time of the matching datagram is not stretched by the
      // checks.
      const auto elapsed = std::chrono::steady_clock::now() - sent_;
      if (!IsReplyFromTarget(key, source, static_cast<size_t>(received))) continue;

      EchoReply reply;
      reply.source = NumericHost(reinterpret_cast<const sockaddr*>(&source), sourceLength);
      reply.microseconds = static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
      LogReply(reply, static_cast<size_t>(received));
      return reply;
    }
    DebugPrint("Request timed out.\n");
    throw EchoFailure{kTimedOut};
  }

  bool IsReplyFromTarget(const EchoKey& key, const sockaddr_storage& source,
                         size_t received) const {
    // The source address is checked first, then the IP header is stripped when the socket delivers
    // one, and IsEchoReply checks the rest against the key.
    if (!SameHost(source, target_.first())) return false;
    std::span<const uint8_t> message(buffer_.data(), received);
    if (socket_.deliversIpHeader()) {
      const auto icmp = IcmpAfterIpHeader(message);
      if (!icmp) return false;
      message = *icmp;
    }
    return IsEchoReply(message, key);
  }

  void LogReply(const EchoReply& reply, size_t received) const {
    // Whole milliseconds, rounded down: 850 µs gives 0 and prints as time<1ms, while 1999 µs
    // prints as 1ms.
    const auto ms = static_cast<int>(reply.microseconds / 1000);
    if (ms == 0) {
      DebugPrint("Reply from %s: bytes=%d time<1ms TTL=%d\n", reply.source.c_str(), kEchoDataBytes,
                 kTtl);
    } else {
      DebugPrint("Reply from %s: bytes=%d time=%dms TTL=%d\n", reply.source.c_str(), kEchoDataBytes,
                 ms, kTtl);
    }
    // Only a socket that delivers the IP header has options to read a recorded route from.
    if (!socket_.deliversIpHeader()) return;
    const auto route = RecordedRoute(std::span<const uint8_t>(buffer_.data(), received));
    for (size_t i = 0; i < route.size(); ++i) {
      const auto& hop = route[i];
      DebugPrint("%s%u.%u.%u.%u%s", i == 0 ? "    Route: " : "           ", hop[0], hop[1], hop[2],
                 hop[3], i + 1 < route.size() ? " ->\n" : "\n");
    }
  }

  // Both are references held for the whole session, which therefore must not outlive the request
  // or the report; PingFourTimes destroys it before returning.
  const EchoRequest& request_;
  EchoReport& report_;
  AddressList target_;
  AddressList bind_;
  IcmpSocket socket_;
  std::chrono::steady_clock::time_point sent_;
  // About 64 KiB held in the object itself, which is why PingFourTimes allocates the session on
  // the heap.
  std::array<uint8_t, kReceiveBytes> buffer_{};
};

}  // namespace

bool PingFourTimes(const EchoRequest& request, EchoReport& report) {
  // Cleared first so that nothing from an earlier run remains; the target and replies are filled
  // in as the session goes.
  report = EchoReport();
  try {
    // The receive buffer is large: keep it off the caller's stack.
    auto session = std::make_unique<EchoSession>(request, report);
    session->Run();
    return true;
  } catch (const EchoFailure& failure) {
    DebugPrint("Caught error %d in tcf_ping\n", failure.number);
    return false;
  }
}

}  // namespace lanprobe
