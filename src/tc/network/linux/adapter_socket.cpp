// Adapter-bound sockets for the heartbeat and wake-up exchanges.
#include "tc/network/linux/adapter_socket.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace lanprobe::adapter_io {

bool ParseIpv4(const std::string& text, in_addr& address) {
  return !text.empty() && ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

ScopedSocket OpenAdapterSocket(int type, const std::string& interfaceName,
                               const std::string& localAddress, uint16_t port, bool reuseAddress,
                               std::string& error) {
  in_addr address{};
  if (!ParseIpv4(localAddress, address)) {
    error = "adapter address '" + localAddress + "' is not an IPv4 address";
    return {};
  }
  // Without the interface the kernel could route our traffic through any adapter.
  if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ) {
    error = "adapter interface name '" + interfaceName + "' is not usable";
    return {};
  }
  ScopedSocket socket(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid()) {
    error = std::string("socket: ") + std::strerror(errno);
    return {};
  }
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_BINDTODEVICE, interfaceName.c_str(),
                   static_cast<socklen_t>(interfaceName.size() + 1)) != 0) {
    error = "SO_BINDTODEVICE " + interfaceName + ": " + std::strerror(errno);
    return {};
  }
  const int on = 1;
  if (reuseAddress && ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    error = std::string("SO_REUSEADDR: ") + std::strerror(errno);
    return {};
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr = address;
  local.sin_port = htons(port);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    error = "bind " + localAddress + ":" + std::to_string(port) + ": " + std::strerror(errno);
    return {};
  }
  return socket;
}

int WaitForSocket(int fd, short events, int timeoutMs) {
  pollfd entry{fd, events, 0};
  const int ready = ::poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
  if (ready > 0) return entry.revents;
  // A signal only ends this wait early; the callers loop on their own deadlines.
  if (ready == 0 || errno == EINTR) return 0;
  return -1;
}

}  // namespace lanprobe::adapter_io
