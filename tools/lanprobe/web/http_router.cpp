// Which handler answers a request.
#include "web/http_router.h"

#include <algorithm>
#include <cctype>

namespace lanprobe::web {
namespace {

// Nine digits at most, so the largest id, 999999999, stays below 2^31.
constexpr size_t kMaxIdDigits = 9;
constexpr size_t kMaxNameBytes = 255;

bool SegmentMatches(const std::string& pattern, const std::string& segment) {
  // Only ASCII digits match: "007" matches, while "-1" and "1a" do not.
  if (pattern == "{id}") {
    return !segment.empty() && segment.size() <= kMaxIdDigits &&
           std::all_of(segment.begin(), segment.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
  }
  if (pattern == "{name}") return !segment.empty() && segment.size() <= kMaxNameBytes;
  return pattern == segment;
}

bool IsPlaceholder(const std::string& segment) {
  return segment == "{id}" || segment == "{name}";
}

}  // namespace

// An empty path gives one empty segment. A trailing slash gives an empty last segment, so "/api/"
// is "", "api", "" and does not match "/api".
std::vector<std::string> PathSegments(const std::string& path) {
  std::vector<std::string> segments;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    // When no slash is found, slash - start runs past the end, and substr then takes the rest of
    // the path.
    segments.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) return segments;
    start = slash + 1;
  }
}

void HttpRouter::Add(const std::string& method, const std::string& pattern, Handler handler) {
  routes_.push_back({method, PathSegments(pattern), std::move(handler)});
}

bool HttpRouter::Route(HttpRequest& request, HttpResponse& response) const {
  // HEAD is routed to GET's handlers.
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  const std::vector<std::string> segments = PathSegments(request.path);
  for (const Entry& route : routes_) {
    // The counts are compared first because the three-iterator std::equal reads as many request
    // segments as the route has.
    if (route.method != method || route.segments.size() != segments.size() ||
        !std::equal(route.segments.begin(), route.segments.end(), segments.begin(),
                    SegmentMatches)) {
      continue;
    }
    // matches is filled only on a hit, so a failed Route leaves it as it was.
    request.matches = {request.path};
    for (size_t i = 0; i < segments.size(); ++i) {
      if (IsPlaceholder(route.segments[i])) request.matches.push_back(segments[i]);
    }
    // The first match in the order routes were added wins. A literal route added after a {name}
    // route in the same position is never reached.
    route.handler(request, response);
    return true;
  }
  return false;
}

}  // namespace lanprobe::web
