// Which handler answers a request: routes by method and a pattern over the whole path.
#pragma once

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "web/http_message.h"

namespace lanprobe::web {

class HttpRouter {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

  /// `pattern` must match the whole decoded path; its groups become the request's matches.
  void Get(const std::string& pattern, Handler handler) { Add("GET", pattern, std::move(handler)); }
  void Post(const std::string& pattern, Handler handler) {
    Add("POST", pattern, std::move(handler));
  }

  /// The first route of the request's method (HEAD takes GET's) whose pattern matches, with
  /// `request.matches` filled in; false when there is none.
  bool Route(HttpRequest& request, HttpResponse& response) const;

 private:
  struct Entry {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  void Add(const std::string& method, const std::string& pattern, Handler handler);

  std::vector<Entry> routes_;
};

}  // namespace lanprobe::web
