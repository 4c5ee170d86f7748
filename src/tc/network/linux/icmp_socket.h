// An ICMP or ICMPv6 socket for echo requests: raw when the process may open one,
// otherwise the kernel's unprivileged ping socket.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace lanprobe {

class IcmpSocket {
 public:
  IcmpSocket() = default;
  ~IcmpSocket();
  IcmpSocket(const IcmpSocket&) = delete;
  IcmpSocket& operator=(const IcmpSocket&) = delete;

  /// Opens a socket of `family` (AF_INET or AF_INET6); false with errno set.
  bool Open(int family);
  /// Pins the socket to a kernel interface. Without the right to do so (no
  /// CAP_NET_RAW) the socket stays unpinned and this still answers true; false
  /// with errno for any other failure (the interface does not exist).
  bool BindToInterface(const std::string& name);
  /// Binds the socket to a local address; false with errno set.
  bool Bind(const sockaddr* address, socklen_t length);
  /// Sets the hop limit of the requests; false with errno set.
  bool SetTtl(int ttl);
  /// The identifier replies carry: ours for a raw socket, the one the kernel gave
  /// a ping socket (its port) otherwise, as it lies in the packet. Call after Bind.
  uint16_t Identifier() const;

  int fd() const { return fd_; }
  int family() const { return family_; }
  /// Raw IPv4 sockets deliver the IP header before the ICMP message.
  bool deliversIpHeader() const { return !datagram_ && family_ == AF_INET; }

 private:
  int fd_ = -1;
  int family_ = 0;
  bool datagram_ = false;
};

}  // namespace lanprobe
