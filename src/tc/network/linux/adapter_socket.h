// Sockets tied to one adapter, so that their traffic cannot leave through another one, and
// the bounded waits on them. Linux only; every step answers a SocketStatus.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "tc/network/linux/scoped_socket.h"
#include "tc/network/linux/steady_deadline.h"
#include "tc/network/socket_status.h"

namespace lanprobe {

/// An IPv4 address in dotted form; false for anything else.
bool ParseIpv4(const std::string& text, in_addr& address);

/// `text`:`port` as a socket address; fails (number 0) when `text` is not an IPv4 address.
SocketStatus Ipv4Endpoint(const std::string& text, uint16_t port, sockaddr_in& endpoint);

/// How hard an interface binding is required.
enum class InterfacePin {
  kRequired,       ///< no binding, no socket
  kWhenPermitted,  ///< without the right to bind (no CAP_NET_RAW) the address binding must do
};

/// Ties `fd` to the interface `interfaceName` (a name the kernel could not take whole fails
/// here, rather than being cut to another interface's name) and, when `local` is given, to
/// that address.
SocketStatus BindToAdapter(int fd, const std::string& interfaceName, const sockaddr* local,
                           socklen_t localLength, InterfacePin pin = InterfacePin::kRequired);

/// A non-blocking IPv4 socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to `address`:`port`
/// (port 0: any); `reuseAddress` lets a listener take a port that old connections hold.
SocketStatus OpenIpv4Socket(int type, const std::string& address, uint16_t port, bool reuseAddress,
                            ScopedSocket& socket);

/// The same, and bound to the adapter's interface as well.
SocketStatus OpenAdapterSocket(int type, const std::string& interfaceName,
                               const std::string& address, uint16_t port, bool reuseAddress,
                               ScopedSocket& socket);

/// Waits until `fd` is ready for `events`; fails with ETIMEDOUT when `deadline` passes first.
/// A signal does not end the wait.
SocketStatus WaitForSocket(int fd, short events, const SteadyDeadline& deadline);

/// Connects the non-blocking `fd` to `peer` before `deadline`; ETIMEDOUT when it passes.
SocketStatus ConnectBefore(int fd, const sockaddr_in& peer, const SteadyDeadline& deadline);

}  // namespace lanprobe
