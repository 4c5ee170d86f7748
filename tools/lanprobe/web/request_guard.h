// Who may do what on the console: every request must name this server in its Host header
// (against DNS rebinding); a change (POST, PUT, PATCH, DELETE) needs the token and, from a
// browser, a request from the console's own page; reads need the token unless the server
// listens on loopback only.
#pragma once

#include <optional>
#include <string>

#include "web/http_message.h"
#include "web/listen_address.h"

namespace lanprobe::web {

struct Refusal {
  int status;
  std::string error;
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
  ListenAddress address_;
  int port_;
  std::string token_;
  std::string cookieName_;
};

/// The value of cookie `name` in a Cookie header; empty when it is not there.
std::string CookieValue(const std::string& header, const std::string& name);

}  // namespace lanprobe::web
