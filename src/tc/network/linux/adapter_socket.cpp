// Adapter binding, opening and the bounded waits of the adapter's sockets.
#include "tc/network/linux/adapter_socket.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>

#include <cerrno>

#include "common/debug_log.h"

namespace lanprobe {

// An empty text is refused before inet_pton is reached; inet_pton answers 1 only for a whole
// dotted quad, so "10.0.0" or an address with trailing characters gives false.
bool ParseIpv4(const std::string& text, in_addr& address) {
  return !text.empty() && ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

SocketStatus Ipv4Endpoint(const std::string& text, uint16_t port, sockaddr_in& endpoint) {
  // The endpoint is cleared first, so sin_zero is all zero and a failed parse leaves no earlier
  // address behind; the port is stored in network byte order (67 becomes the bytes 0x00 0x43).
  endpoint = sockaddr_in{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(port);
  if (!ParseIpv4(text, endpoint.sin_addr)) {
    // Number 0 marks a failure that no system call reported.
    return SocketStatus::Failed("'" + text + "' is not an IPv4 address", 0);
  }
  return {};
}

namespace {

// The numeric form of an IPv4 or IPv6 socket address, for messages.
std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  // Any family but AF_INET6 is read with the sockaddr_in layout; inet_ntop refuses a family it
  // does not know, which yields "?".
  const void* bytes =
      address->sa_family == AF_INET6
          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr)
          : &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
  if (::inet_ntop(address->sa_family, bytes, text, sizeof text) == nullptr) return "?";
  return text;
}

}  // namespace

// The interface binding comes before the address binding, and every failure returns at once, so a
// socket that fails here is tied to nothing more than the steps already taken.
SocketStatus BindToAdapter(int fd, const std::string& interfaceName, const sockaddr* local,
                           socklen_t localLength, InterfacePin pin) {
  // The kernel cuts a longer name to IFNAMSIZ - 1 characters, which may name another adapter.
  if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ) {
    return SocketStatus::Failed("adapter interface name '" + interfaceName + "' is not usable",
                                EINVAL);
  }
  // The option length counts the terminating NUL, so the kernel receives the whole name.
  if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interfaceName.c_str(),
                   static_cast<socklen_t>(interfaceName.size() + 1)) != 0) {
    const int error = errno;
    // Only a refusal of permission is tolerated, and only under kWhenPermitted; any other error,
    // such as an unknown interface, still fails.
    if (pin == InterfacePin::kWhenPermitted && (error == EPERM || error == EACCES)) {
      DebugPrint("Not permitted to bind to interface %s (%d): bound to the address only\n",
                 interfaceName.c_str(), error);
    } else {
      return SocketStatus::Failed("cannot bind to interface " + interfaceName, error);
    }
  }
  // A null `local` leaves the socket tied to the interface only.
  if (local != nullptr && ::bind(fd, local, localLength) != 0) {
    return SocketStatus::Failed("cannot bind to address " + AddressText(local), errno);
  }
  return {};
}

namespace {

// `socket` is reset at once and receives the new descriptor only after every step has passed, so
// on any failure the caller holds no socket; a null `interfaceName` selects a plain address bind.
SocketStatus OpenBound(int type, const std::string* interfaceName, const std::string& address,
                       uint16_t port, bool reuseAddress, ScopedSocket& socket) {
  socket.reset();
  sockaddr_in local{};
  if (SocketStatus status = Ipv4Endpoint(address, port, local); !status.ok()) return status;
  ScopedSocket opened(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!opened.valid()) return SocketStatus::Failed("socket", errno);
  const int on = 1;
  // SO_REUSEADDR must be set before bind, because it changes what bind accepts.
  if (reuseAddress && ::setsockopt(opened.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return SocketStatus::Failed("SO_REUSEADDR", errno);
  }
  const auto* bound = reinterpret_cast<const sockaddr*>(&local);
  if (interfaceName != nullptr) {
    if (SocketStatus status = BindToAdapter(opened.get(), *interfaceName, bound, sizeof local);
        !status.ok()) {
      return status;
    }
  } else if (::bind(opened.get(), bound, sizeof local) != 0) {
    return SocketStatus::Failed("bind " + address + ":" + std::to_string(port), errno);
  }
  socket = std::move(opened);
  return {};
}

}  // namespace

SocketStatus OpenIpv4Socket(int type, const std::string& address, uint16_t port, bool reuseAddress,
                            ScopedSocket& socket) {
  return OpenBound(type, nullptr, address, port, reuseAddress, socket);
}

SocketStatus OpenAdapterSocket(int type, const std::string& interfaceName,
                               const std::string& address, uint16_t port, bool reuseAddress,
                               ScopedSocket& socket) {
  return OpenBound(type, &interfaceName, address, port, reuseAddress, socket);
}

// Each pass polls for the time still left on the deadline; EINTR and an early zero return both
// repeat with a freshly computed remainder. Any reported event, POLLERR or POLLHUP included, ends
// the wait as success.
SocketStatus WaitForSocket(int fd, short events, const SteadyDeadline& deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, deadline.RemainingMs());
    if (ready > 0) return {};
    if (ready < 0 && errno != EINTR) return SocketStatus::Failed("poll", errno);
    if (ready == 0 && deadline.RemainingMs() == 0) return SocketStatus::Failed("wait", ETIMEDOUT);
  }
}

// A connect that finishes at once succeeds; EINPROGRESS or EINTR means the attempt goes on, so
// writability is awaited and SO_ERROR then gives its outcome. A time-out keeps ETIMEDOUT as its
// number under the "connect" label.
SocketStatus ConnectBefore(int fd, const sockaddr_in& peer, const SteadyDeadline& deadline) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return {};
  if (errno != EINPROGRESS && errno != EINTR) return SocketStatus::Failed("connect", errno);
  if (SocketStatus waited = WaitForSocket(fd, POLLOUT, deadline); !waited.ok()) {
    return SocketStatus::Failed("connect", waited.number());
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) return SocketStatus::Failed("connect", error);
  return {};
}

}  // namespace lanprobe
