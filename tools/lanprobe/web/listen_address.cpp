// Where lanprobe serve listens, and which Host headers name it.
#include "web/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace lanprobe::web {
namespace {

// Accepts only 1 to 5 characters that from_chars reads whole as a number from 0 to 65535, so an
// empty port (as in "host:"), "80x", "+80" and "-1" all fail.
bool ParsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  return error == std::errc() && end == text.data() + text.size() && port >= 0 && port <= 65535;
}

// Each byte goes through unsigned char before tolower, so bytes above 127 are passed on safely and
// non-ASCII text is left as it is.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Splits "host:port" or "[v6]:port"; false when the form is neither.
bool SplitHostPort(const std::string& text, std::string& host, std::string& port, bool& bracketed) {
  // For "[::1]:8080", close is 4, so host becomes "::1" and port "8080"; "[::1]" with no ":port"
  // after the bracket is refused.
  bracketed = !text.empty() && text.front() == '[';
  if (bracketed) {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    return true;
  }
  const size_t colon = text.rfind(':');
  // The unbracketed form must hold exactly one colon, so bare IPv6 such as "::1:80" is refused
  // rather than split at its last colon; an empty host, as in ":8080", still splits.
  if (colon == std::string::npos || text.find(':') != colon) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  return true;
}

bool IsIpLiteral(const std::string& host, bool ipv6) {
  // The buffer is sized for the larger family; inet_pton returns 1 only when the whole text is a
  // literal of that family.
  unsigned char buffer[sizeof(in6_addr)];
  return ::inet_pton(ipv6 ? AF_INET6 : AF_INET, host.c_str(), buffer) == 1;
}

std::string MachineName() {
  char name[256] = {};
  // Passing one less than the zeroed buffer's size keeps the name terminated even if it is cut
  // short; on failure the name is empty.
  if (::gethostname(name, sizeof(name) - 1) != 0) return {};
  return Lower(name);
}

}  // namespace

bool ParseListenAddress(const std::string& text, ListenAddress& address, std::string& error) {
  // Set first so that every early false carries the usage text; it is cleared only on success.
  error = "--listen " + text + ": expected ADDRESS:PORT, e.g. 127.0.0.1:8080 or [::1]:8080";
  std::string host;
  std::string port;
  bool bracketed = false;
  if (!SplitHostPort(text, host, port, bracketed) || !ParsePort(port, address.port)) return false;
  // Only the unbracketed spelling, in any case, maps to IPv4 loopback; "[localhost]:8080" is not
  // mapped and then fails the literal check.
  if (!bracketed && Lower(host) == "localhost") host = "127.0.0.1";
  address.ipv6 = bracketed;
  if (!IsIpLiteral(host, bracketed)) {
    error = "--listen " + text + ": " + host +
            " is no IP address of this machine (names are not resolved)";
    return false;
  }
  address.host = host;
  if (bracketed) {
    in6_addr raw{};
    ::inet_pton(AF_INET6, host.c_str(), &raw);
    address.loopback = IN6_IS_ADDR_LOOPBACK(&raw);
    address.wildcard = IN6_IS_ADDR_UNSPECIFIED(&raw);
  } else {
    in_addr raw{};
    ::inet_pton(AF_INET, host.c_str(), &raw);
    const uint32_t value = ntohl(raw.s_addr);
    address.loopback = (value >> 24) == 127;
    address.wildcard = value == 0;
  }
  error.clear();
  return true;
}

bool IsLoopbackAddress(const std::string& numeric) {
  in_addr v4{};
  if (::inet_pton(AF_INET, numeric.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, numeric.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

std::string HostAndPort(const std::string& host, bool ipv6, int port) {
  std::string text = ipv6 ? "[" + host + "]" : host;
  return text.append(":").append(std::to_string(port));
}

bool HostHeaderAllowed(const ListenAddress& address, int port, const std::string& hostHeader) {
  std::string host;
  std::string portText;
  bool bracketed = false;
  int given = -1;
  if (!SplitHostPort(hostHeader, host, portText, bracketed) || !ParsePort(portText, given) ||
      given != port) {
    return false;
  }
  host = Lower(host);
  // On a wildcard address, any literal of either family passes; names pass only unbracketed and
  // only as this machine's name or localhost.
  if (address.wildcard) {
    if (IsIpLiteral(host, bracketed)) return true;
    return !bracketed && !host.empty() && (host == MachineName() || host == "localhost");
  }
  if (bracketed != address.ipv6) return false;
  if (address.loopback && !bracketed && host == "localhost") return true;
  if (!IsIpLiteral(host, bracketed)) return false;
  // Compared as addresses, so that equal spellings of one IPv6 address match.
  unsigned char a[sizeof(in6_addr)] = {};
  // Both buffers start zeroed and IPv4 fills only their first 4 bytes, so comparing all 16 bytes
  // stays valid; "::1" and "0:0:0:0:0:0:0:1" compare equal.
  unsigned char b[sizeof(in6_addr)] = {};
  const int family = bracketed ? AF_INET6 : AF_INET;
  ::inet_pton(family, host.c_str(), a);
  ::inet_pton(family, address.host.c_str(), b);
  return std::equal(a, a + sizeof(a), b);
}

}  // namespace lanprobe::web
