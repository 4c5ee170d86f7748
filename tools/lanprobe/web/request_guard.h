// Who may do what on the console: every request must name this server in its Host header
// (against DNS rebinding); a change (POST, PUT, PATCH, DELETE) needs the token and, from a
// browser, a request from the console's own page; reads need the token unless the server
// listens on loopback only. A scraper of /metrics reads without the token from this machine
// and otherwise sends it as a Bearer token.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "web/http_message.h"
#include "web/listen_address.h"

namespace lanprobe::web {

/// Where a scraper reads the console's metrics.
inline constexpr const char* kMetricsPath = "/metrics";

struct Refusal {
  int status;
  std::string error;
  std::vector<std::pair<std::string, std::string>> headers;  ///< sent with the refusal
};

class RequestGuard {
 public:
  RequestGuard(ListenAddress address, int port, std::string token);

  /// The cookie that carries the token for the page: one per port, as cookies ignore ports.
  const std::string& CookieName() const { return cookieName_; }
  /// nullopt: the request may go on to its handler.
  std::optional<Refusal> Check(const HttpRequest& request) const;
  /// The token from "Authorization: Bearer" or the console's cookie is the server's.
  bool HasToken(const HttpRequest& request) const;
  bool TokenMatches(const std::string& given) const;

 private:
  std::optional<Refusal> CheckScrape(const HttpRequest& request) const;

  ListenAddress address_;
  int port_;
  std::string token_;
  std::string cookieName_;
};

/// The token of an "Authorization: Bearer" header (blanks around it removed); nullopt when
/// the request has no such header.
std::optional<std::string> BearerToken(const HttpRequest& request);

/// The value of cookie `name` in a Cookie header; empty when it is not there.
std::string CookieValue(const std::string& header, const std::string& name);

}  // namespace lanprobe::web
