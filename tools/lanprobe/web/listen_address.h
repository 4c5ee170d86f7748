// Where lanprobe serve listens (--listen ADDR:PORT), and which Host headers name it: a
// request for another name may come from a page that rebound a DNS name to the station.
#pragma once

#include <string>

namespace lanprobe::web {

inline constexpr const char* kDefaultListen = "127.0.0.1:8080";

struct ListenAddress {
  std::string host;  ///< numeric, without brackets: "127.0.0.1", "::1", "0.0.0.0"
  int port = 0;      ///< 0: any free port
  bool ipv6 = false;
  bool loopback = false;  ///< 127.0.0.0/8 or ::1: only this machine can connect
  bool wildcard = false;  ///< 0.0.0.0 or ::: every address of the machine
};

/// "127.0.0.1:8080", "[::1]:0", "localhost:8080" (as 127.0.0.1). False with `error` set for
/// anything else (host names are not resolved: the address must be what the station has).
bool ParseListenAddress(const std::string& text, ListenAddress& address, std::string& error);

/// True for a numeric address of this machine's loopback: 127.0.0.0/8, ::1, or an IPv4
/// loopback address mapped into IPv6.
bool IsLoopbackAddress(const std::string& numeric);

/// "127.0.0.1:8080" or "[::1]:8080", for URLs and the Host header.
std::string HostAndPort(const std::string& host, bool ipv6, int port);

/// True when a request's Host header names this server listening on `port`: the listen
/// address itself; on loopback also localhost; on a wildcard address any IP literal or this
/// machine's host name.
bool HostHeaderAllowed(const ListenAddress& address, int port, const std::string& hostHeader);

}  // namespace lanprobe::web
