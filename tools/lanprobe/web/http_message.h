// The console's HTTP requests and answers as its handlers see them, apart from the server
// that reads and writes them: so that only the server's own file includes the HTTP library.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lanprobe::web {

struct HttpRequest {
  std::string method;  ///< "GET", as sent
  std::string target;  ///< the request line's target, as sent: "/api/runs?x=1"
  std::string path;    ///< the target's path, percent-decoded
  std::multimap<std::string, std::string> params;            ///< its query, decoded
  std::vector<std::pair<std::string, std::string>> headers;  ///< in the order sent
  std::string body;
  std::vector<std::string> matches;  ///< the route's captures; [0] is the whole path
  std::string peer;  ///< the client's IP address, numeric ("10.0.0.7", "::1"; IPv4 unmapped)

  /// The `index`th value of header `name` (its case ignored); empty when there is none.
  std::string Header(std::string_view name, size_t index = 0) const;
  size_t HeaderCount(std::string_view name) const;
  bool HasParam(const std::string& name) const { return params.contains(name); }
  /// The first value of query parameter `name`; empty when there is none.
  std::string Param(const std::string& name) const;
};

/// Where a streamed answer's body goes, a piece at a time.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  /// Sends `data` to the client; false once the client is gone or stopped reading in time.
  virtual bool Write(std::string_view data) = 0;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// When set, the body is this function's output, sent as it is written (chunked); it runs
  /// on a worker of its own until it returns.
  std::function<void(StreamWriter&)> stream;

  /// Replaces header `name` (its case ignored).
  void SetHeader(const std::string& name, const std::string& value);
  void SetContent(std::string content, const std::string& contentType);
  void Redirect(const std::string& location, int redirectStatus);
};

/// Splits a request target into its percent-decoded path and query parameters ('+' is a space
/// in the query only); false when the target is not a path.
bool ParseTarget(const std::string& target, std::string& path,
                 std::multimap<std::string, std::string>& params);

/// Header names compare without case.
bool SameHeaderName(std::string_view a, std::string_view b);

}  // namespace lanprobe::web
