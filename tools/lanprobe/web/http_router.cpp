// Which handler answers a request.
#include "web/http_router.h"

namespace lanprobe::web {

void HttpRouter::Add(const std::string& method, const std::string& pattern, Handler handler) {
  routes_.push_back({method, std::regex(pattern), std::move(handler)});
}

bool HttpRouter::Route(HttpRequest& request, HttpResponse& response) const {
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  for (const Entry& route : routes_) {
    std::smatch found;
    if (route.method != method || !std::regex_match(request.path, found, route.pattern)) {
      continue;
    }
    request.matches.assign(found.begin(), found.end());
    route.handler(request, response);
    return true;
  }
  return false;
}

}  // namespace lanprobe::web
