// An ICMP or ICMPv6 socket for echo requests: raw when the process may open one,
// otherwise the kernel's unprivileged ping socket.
#include "tc/network/linux/icmp_socket.h"

#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/debug_log.h"

namespace lanprobe {

IcmpSocket::~IcmpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

bool IcmpSocket::Open(int family) {
  const int protocol = family == AF_INET6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
  fd_ = ::socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
  if (fd_ < 0 && (errno == EPERM || errno == EACCES)) {
    // The ping socket (as iputils ping uses it) needs no privilege, only a
    // group within net.ipv4.ping_group_range; the kernel then fills in the
    // identifier and the checksum.
    fd_ = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    datagram_ = fd_ >= 0;
  }
  family_ = family;
  return fd_ >= 0;
}

bool IcmpSocket::BindToInterface(const std::string& name) {
  if (::setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, name.c_str(),
                   static_cast<socklen_t>(name.size())) == 0) {
    return true;
  }
  if (errno == EPERM || errno == EACCES) {
    DebugPrint("Not permitted to bind to interface %s (%d): bound to the address only\n",
               name.c_str(), errno);
    return true;
  }
  return false;
}

bool IcmpSocket::Bind(const sockaddr* address, socklen_t length) {
  return ::bind(fd_, address, length) == 0;
}

bool IcmpSocket::SetTtl(int ttl) {
  if (family_ == AF_INET6) {
    return ::setsockopt(fd_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl) == 0;
  }
  return ::setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0;
}

uint16_t IcmpSocket::Identifier() const {
  if (!datagram_) return static_cast<uint16_t>(::getpid() & 0xFFFF);
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  // The port is in network order, exactly as the kernel writes it into requests.
  if (local.ss_family == AF_INET6) return reinterpret_cast<const sockaddr_in6&>(local).sin6_port;
  return reinterpret_cast<const sockaddr_in&>(local).sin_port;
}

}  // namespace lanprobe
