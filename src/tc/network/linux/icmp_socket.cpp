// An ICMP or ICMPv6 socket for echo requests: raw when the process may open one,
// otherwise the kernel's unprivileged ping socket.
#include "tc/network/linux/icmp_socket.h"

#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>

#include "tc/network/linux/adapter_socket.h"

namespace lanprobe {

SocketStatus IcmpSocket::Open(int family) {
  const int protocol = family == AF_INET6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
  socket_.reset(::socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol));
  datagram_ = false;
  if (!socket_.valid() && (errno == EPERM || errno == EACCES)) {
    // The ping socket (as iputils ping uses it) needs no privilege, only a
    // group within net.ipv4.ping_group_range; the kernel then fills in the
    // identifier and the checksum.
    socket_.reset(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol));
    datagram_ = socket_.valid();
  }
  family_ = family;
  if (!socket_.valid()) return SocketStatus::Failed("socket", errno);
  return {};
}

SocketStatus IcmpSocket::Bind(const std::string& interfaceName, const sockaddr* address,
                              socklen_t length) {
  if (!interfaceName.empty()) {
    return BindToAdapter(socket_.get(), interfaceName, address, length,
                         InterfacePin::kWhenPermitted);
  }
  if (::bind(socket_.get(), address, length) != 0) return SocketStatus::Failed("bind", errno);
  return {};
}

SocketStatus IcmpSocket::SetTtl(int ttl) {
  const int rc =
      family_ == AF_INET6
          ? ::setsockopt(socket_.get(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl)
          : ::setsockopt(socket_.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
  if (rc != 0) return SocketStatus::Failed("setsockopt", errno);
  return {};
}

uint16_t IcmpSocket::Identifier() const {
  if (!datagram_) return static_cast<uint16_t>(::getpid() & 0xFFFF);
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  // The port is in network order, exactly as the kernel writes it into requests.
  if (local.ss_family == AF_INET6) return reinterpret_cast<const sockaddr_in6&>(local).sin6_port;
  return reinterpret_cast<const sockaddr_in&>(local).sin_port;
}

}  // namespace lanprobe
