// The console's HTTP/1.1 server. One thread reads and writes every connection; a request is
// handed to a worker only once it has arrived whole, within the limits below. So a client
// that sends slowly, endlessly or too much holds a bounded amount of memory and no worker,
// and a client that is still to show the token is refused before its body is read.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "web/http_message.h"

namespace lanprobe::web {

struct HttpLimits {
  size_t headerBytes = 16 * 1024;  ///< request line and header fields together; else 431
  size_t headerFields = 100;       ///< else 431
  size_t targetBytes = 8 * 1024;   ///< the request line's target; else 414
  size_t bodyBytes = 64 * 1024;    ///< with a length or chunked; else 413
  /// A connection waiting for a request's first byte (a new one, or kept alive) is closed
  /// after this; from its first byte the request has `request` to arrive whole.
  std::chrono::seconds idle{5};
  std::chrono::seconds request{10};
  /// Each answer, and each piece of a streamed one, must be taken by the client within this.
  std::chrono::seconds write{10};
  size_t connectionsPerPeer = 32;
  size_t connections = 128;
  size_t workers = 16;
};

struct HttpService {
  /// On the server's thread, once a request's header is in: an answer ends the request before
  /// its body is read. It must not wait for anything.
  std::function<std::optional<HttpResponse>(const HttpRequest&)> screen;
  /// On a worker, with the whole request.
  std::function<HttpResponse(HttpRequest&)> handle;
  /// The answer with `status` to a request the server refuses itself (400, 413, 414, 431) or
  /// whose handler failed (500).
  std::function<HttpResponse(int status)> refuse;
  /// Sent with every answer, unless the answer sets the header itself.
  std::vector<std::pair<std::string, std::string>> headers;
};

class HttpServer {
 public:
  explicit HttpServer(HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Listens on `host` (a numeric address) and `port` (0: any free one), alone: a port that
  /// another program listens on is refused. False with `error` set.
  bool Listen(const std::string& host, int port, std::string& error);
  /// The port listened on.
  int Port() const;
  /// Serves with `service` until Stop; returns once the requests being answered have been
  /// answered.
  void Run(HttpService service);
  /// Stops accepting and closes the connections that are not being answered. Any thread.
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lanprobe::web
