// Which handler answers a request: routes by method and a path pattern of segments, where
// "{id}" stands for a run number (1 to 9 digits) and "{name}" for any one segment of 1 to 255
// bytes, as in "/api/runs/{id}/prompt/images/{name}".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "web/http_message.h"

namespace lanprobe::web {

class HttpRouter {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

  void Get(const std::string& pattern, Handler handler) { Add("GET", pattern, std::move(handler)); }
  void Post(const std::string& pattern, Handler handler) {
    Add("POST", pattern, std::move(handler));
  }

  /// The first route of the request's method (HEAD takes GET's) whose pattern matches the
  /// whole decoded path, with `request.matches` filled in (the path, then each placeholder's
  /// segment); false when there is none.
  bool Route(HttpRequest& request, HttpResponse& response) const;

 private:
  struct Entry {
    std::string method;
    std::vector<std::string> segments;
    Handler handler;
  };
  void Add(const std::string& method, const std::string& pattern, Handler handler);

  std::vector<Entry> routes_;
};

/// `path` cut at each '/': "/api/runs" is "", "api", "runs".
std::vector<std::string> PathSegments(const std::string& path);

}  // namespace lanprobe::web
