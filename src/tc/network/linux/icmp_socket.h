// An ICMP or ICMPv6 socket for echo requests: raw when the process may open one,
// otherwise the kernel's unprivileged ping socket.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "tc/network/linux/scoped_socket.h"
#include "tc/network/socket_status.h"

namespace lanprobe {

class IcmpSocket {
 public:
  /// Opens a socket of `family` (AF_INET or AF_INET6).
  SocketStatus Open(int family);
  /// Binds the socket to a local address and, when `interfaceName` is not empty, pins it to
  /// that interface. Without the right to pin (no CAP_NET_RAW) the address binding serves.
  SocketStatus Bind(const std::string& interfaceName, const sockaddr* address, socklen_t length);
  /// Sets the hop limit of the requests.
  SocketStatus SetTtl(int ttl);
  /// The identifier replies carry: ours for a raw socket, the one the kernel gave
  /// a ping socket (its port) otherwise, as it lies in the packet. Call after Bind.
  uint16_t Identifier() const;

  int fd() const { return socket_.get(); }
  int family() const { return family_; }
  /// Raw IPv4 sockets deliver the IP header before the ICMP message.
  bool deliversIpHeader() const { return !datagram_ && family_ == AF_INET; }

 private:
  ScopedSocket socket_;
  int family_ = 0;
  bool datagram_ = false;
};

}  // namespace lanprobe
