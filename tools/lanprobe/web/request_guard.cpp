// Who may do what on the console.
#include "web/request_guard.h"

#include "web/access_token.h"

namespace lanprobe::web {
namespace {

// Every method other than these three reads counts as a change, unknown ones included.
bool ChangesSomething(const std::string& method) {
  return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // Only spaces and tabs are trimmed: "  abc \t" gives first 2, last 4, so substr(2, 3) is "abc";
  // an all-blank text gives empty.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::optional<std::string> BearerToken(const HttpRequest& request) {
  const std::string authorization = request.Header("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  // The scheme must match exactly, with one space after it: "bearer x" or "Bearer" alone gives
  // nullopt.
  if (!authorization.starts_with(kBearer)) return std::nullopt;
  return Trimmed(authorization.substr(kBearer.size()));
}

std::string CookieValue(const std::string& header, const std::string& name) {
  size_t start = 0;
  // Using <= lets a trailing empty piece be visited. For "a=1; b=2" and name "b": the first piece
  // is "a=1", then start is 4 and " b=2" trims to "b=2", giving "2". The first matching name wins,
  // and a cookie with an empty value reads as absent.
  while (start <= header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    const std::string pair = Trimmed(header.substr(start, end - start));
    const size_t equals = pair.find('=');
    if (equals != std::string::npos && pair.substr(0, equals) == name) {
      return pair.substr(equals + 1);
    }
    start = end + 1;
  }
  return {};
}

RequestGuard::RequestGuard(ListenAddress address, int port, std::string token)
    : address_(std::move(address)),
      port_(port),
      token_(std::move(token)),
      cookieName_("lanprobe_token_" + std::to_string(port)) {}

bool RequestGuard::TokenMatches(const std::string& given) const {
  return TokensEqual(given, token_);
}

bool RequestGuard::HasToken(const HttpRequest& request) const {
  // A Bearer header decides on its own: when it is present but wrong, the cookies are not
  // consulted.
  if (const std::optional<std::string> bearer = BearerToken(request)) return TokenMatches(*bearer);
  // Each Cookie header is searched in turn; the first that carries a non-empty value for this
  // cookie decides.
  for (size_t i = 0; i < request.HeaderCount("Cookie"); ++i) {
    const std::string value = CookieValue(request.Header("Cookie", i), cookieName_);
    if (!value.empty()) return TokenMatches(value);
  }
  return false;
}

std::optional<Refusal> RequestGuard::Check(const HttpRequest& request) const {
  const std::string host = request.Header("Host");
  // The Host check comes before everything else, the metrics path included.
  if (!HostHeaderAllowed(address_, port_, host)) {
    return Refusal{403, "this server does not answer to the host name '" + host + "'", {}};
  }
  if (request.path == kMetricsPath) return CheckScrape(request);
  if (ChangesSomething(request.method)) {
    // A browser says where a request comes from; only the console's own page may change things.
    const std::string origin = request.Header("Origin");
    const std::string site = request.Header("Sec-Fetch-Site");
    const bool fromBrowser = !origin.empty() || !site.empty();
    if (fromBrowser && (origin != "http://" + host ||
                        (!site.empty() && site != "same-origin" && site != "none"))) {
      return Refusal{403, "requests from other sites change nothing here", {}};
    }
    if (!HasToken(request)) return Refusal{403, "a change needs the access token", {}};
    return std::nullopt;
  }
  // The page's address with ?token= is how the page gets its cookie; its handler checks it.
  if (request.path == "/" && request.HasParam("token")) return std::nullopt;
  // On loopback, reads pass once the Host check has passed.
  if (!address_.loopback && !HasToken(request)) {
    return Refusal{403,
                   "open the address that lanprobe serve printed at start (it carries the "
                   "access token)",
                   {}};
  }
  return std::nullopt;
}

std::optional<Refusal> RequestGuard::CheckScrape(const HttpRequest& request) const {
  if (request.method != "GET" && request.method != "HEAD") {
    return Refusal{405, "the metrics are read with GET or HEAD", {{"Allow", "GET, HEAD"}}};
  }
  // Only this machine reaches a console on loopback, or comes from a loopback address.
  if (address_.loopback || IsLoopbackAddress(request.peer)) return std::nullopt;
  // A scraper sends the token in the one header it can be told to send: no cookie, no query.
  const std::optional<std::string> bearer = BearerToken(request);
  // Without a Bearer header a remote scraper gets 401 with a challenge, even if it sends the
  // cookie.
  if (!bearer) {
    return Refusal{401,
                   "the metrics need the access token: Authorization: Bearer TOKEN",
                   {{"WWW-Authenticate", "Bearer realm=\"lanprobe\""}}};
  }
  if (!TokenMatches(*bearer)) {
    return Refusal{401,
                   "the access token is not this server's",
                   {{"WWW-Authenticate", "Bearer realm=\"lanprobe\", error=\"invalid_token\""}}};
  }
  return std::nullopt;
}

}  // namespace lanprobe::web
