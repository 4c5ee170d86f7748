// The console's HTTP/1.1 server on Boost.Beast, the one file that includes it (it is heavy to
// compile). Every socket operation runs on the thread in Run(); workers only run handlers and,
// for a streamed answer, hand its pieces to that thread and wait for each to be written.
#include "web/http_server.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <map>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include "web/connection_book.h"
#include "web/worker_pool.h"

namespace lanprobe::web {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = ConnectionBook::Clock;

// A refused request's connection reads what the client still sends, for this long and up to
// this much, so that the client sees the answer before the connection closes (a close with
// unread bytes resets it).
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr size_t kLingerBytes = 1024 * 1024;
constexpr size_t kReadPiece = 4096;
// After an error of accept (out of file descriptors), the next accept waits this long.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
// A connection that would push out another waits this long first, so that a request already
// on its way to a connection accepted a moment before is read, and that connection is busy
// and not the one pushed out. At most so many wait; more are closed at once.
constexpr auto kHoldBeforePushingOut = std::chrono::milliseconds(100);
constexpr size_t kHeldAtMost = 16;
constexpr const char* kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// Reads a request into an HttpRequest. Beast's parser keeps the header bytes under its header
// limit; this one bounds the number of fields and the target as well.
class RequestParser : public http::basic_parser<true> {
 public:
  RequestParser(const HttpLimits& limits, HttpRequest& request)
      : limits_(limits), request_(request) {
    header_limit(static_cast<std::uint32_t>(limits.headerBytes));
    body_limit(limits.bodyBytes);
  }

  bool targetTooLong() const { return targetTooLong_; }

 private:
  void on_request_impl(http::verb method, beast::string_view methodText, beast::string_view target,
                       int, beast::error_code& ec) override {
    if (method == http::verb::unknown) {
      ec = http::error::bad_method;
      return;
    }
    if (target.size() > limits_.targetBytes) {
      targetTooLong_ = true;
      ec = http::error::header_limit;
      return;
    }
    request_.method.assign(methodText.data(), methodText.size());
    request_.target.assign(target.data(), target.size());
  }

  void on_response_impl(int, beast::string_view, int, beast::error_code& ec) override {
    ec = http::error::bad_version;
  }

  void on_field_impl(http::field, beast::string_view name, beast::string_view value,
                     beast::error_code& ec) override {
    if (request_.headers.size() >= limits_.headerFields) {
      ec = http::error::header_limit;
      return;
    }
    request_.headers.emplace_back(std::string(name.data(), name.size()),
                                  std::string(value.data(), value.size()));
  }

  void on_header_impl(beast::error_code&) override {}

  void on_body_init_impl(const boost::optional<std::uint64_t>& length,
                         beast::error_code&) override {
    // The length is within the body limit here.
    if (length) request_.body.reserve(static_cast<size_t>(*length));
  }

  size_t on_body_impl(beast::string_view body, beast::error_code&) override {
    request_.body.append(body.data(), body.size());
    return body.size();
  }

  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}

  size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code&) override {
    request_.body.append(body.data(), body.size());
    return body.size();
  }

  void on_finish_impl(beast::error_code&) override {}

  const HttpLimits& limits_;
  HttpRequest& request_;
  bool targetTooLong_ = false;
};

bool HeaderValueSafe(const std::string& text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

bool HasHeader(const HttpResponse& response, std::string_view name) {
  for (const auto& header : response.headers) {
    if (SameHeaderName(header.first, name)) return true;
  }
  return false;
}

// The status line and header of an answer; `length` nullopt: a chunked body follows.
std::string HeadText(const HttpResponse& response,
                     const std::vector<std::pair<std::string, std::string>>& defaults,
                     std::optional<size_t> length, bool keepAlive) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " ";
  const beast::string_view reason =
      http::obsolete_reason(http::int_to_status(static_cast<unsigned>(response.status)));
  head.append(reason.data(), reason.size()).append("\r\n");
  auto add = [&head](const std::string& name, const std::string& value) {
    if (!HeaderValueSafe(name) || !HeaderValueSafe(value)) return;
    head.append(name).append(": ").append(value).append("\r\n");
  };
  for (const auto& [name, value] : defaults) {
    if (!HasHeader(response, name)) add(name, value);
  }
  for (const auto& [name, value] : response.headers) {
    if (!SameHeaderName(name, "Content-Length") && !SameHeaderName(name, "Transfer-Encoding") &&
        !SameHeaderName(name, "Connection")) {
      add(name, value);
    }
  }
  if (length) {
    add("Content-Length", std::to_string(*length));
  } else {
    add("Transfer-Encoding", "chunked");
  }
  add("Connection", keepAlive ? "keep-alive" : "close");
  return head.append("\r\n");
}

// What ends a read before the request is whole, and how it is answered: 0 closes the
// connection without an answer (the client went away or ran out of time).
int StatusForReadError(const beast::error_code& ec, const RequestParser& parser) {
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
    return parser.targetTooLong() ? 414 : 431;
  }
  if (ec == http::error::body_limit) return 413;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return 0;
  if (ec.category() == beast::error_code(http::error::bad_target).category()) return 400;
  return 0;
}

}  // namespace

class HttpServer::Impl {
 public:
  explicit Impl(HttpLimits limits)
      : limits_(limits),
        acceptor_(io_),
        acceptRetry_(io_),
        heldTimer_(io_),
        book_(limits.connectionsPerPeer, limits.connections) {}

  class Connection;

  bool Listen(const std::string& host, int port, std::string& error);
  int Port() const {
    beast::error_code ec;
    const tcp::endpoint local = acceptor_.local_endpoint(ec);
    return ec ? -1 : local.port();
  }
  void Run(HttpService service);
  void Stop() {
    net::post(io_, [this] { StopNow(); });
  }

 private:
  void Accept();
  void Admit(tcp::socket socket);
  void AdmitHeld();
  void Book(tcp::socket socket, const std::string& peer);
  void StopNow();
  void Forget(uint64_t id);
  HttpResponse Handle(HttpRequest& request);

  HttpService service_;
  HttpLimits limits_;
  net::io_context io_;
  tcp::acceptor acceptor_;
  net::steady_timer acceptRetry_;
  net::steady_timer heldTimer_;
  std::deque<std::pair<tcp::socket, std::string>> held_;  ///< with their peers
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
  std::optional<WorkerPool> workers_;
  ConnectionBook book_;
  std::map<uint64_t, std::shared_ptr<Connection>> connections_;
  uint64_t nextId_ = 1;
  bool stopping_ = false;
};

class HttpServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Impl& server, tcp::socket socket, uint64_t id, std::string peer)
      : server_(server),
        limits_(server.limits_),
        stream_(std::move(socket)),
        buffer_(limits_.headerBytes + kReadPiece),
        peer_(std::move(peer)),
        id_(id) {}

  void Start() { WaitForRequest(); }
  /// Waiting for a request (or lingering after a refusal): nothing is being answered.
  bool reading() const { return reading_; }

  void Close() {
    if (closed_) return;
    closed_ = true;
    const std::shared_ptr<Connection> keep = shared_from_this();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
    server_.Forget(id_);
  }

 private:
  class ChunkWriter;

  void WaitForRequest() {
    if (closed_) return;
    if (server_.stopping_) {
      Close();
      return;
    }
    reading_ = true;
    server_.book_.Waiting(id_, Clock::now());
    request_ = HttpRequest();
    request_.peer = peer_;
    parser_.emplace(limits_, request_);
    if (buffer_.size() > 0) {
      ReadHeader();  // the next request came with the last one
      return;
    }
    stream_.expires_after(limits_.idle);
    stream_.async_read_some(buffer_.prepare(kReadPiece),
                            [self = shared_from_this()](const beast::error_code& ec, size_t read) {
                              if (self->closed_) return;
                              self->buffer_.commit(read);
                              if (ec) {
                                self->Close();
                              } else {
                                self->ReadHeader();
                              }
                            });
  }

  void ReadHeader() {
    stream_.expires_after(limits_.request);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](const beast::error_code& ec, size_t) {
                              if (!self->closed_) self->OnHeader(ec);
                            });
  }

  void OnHeader(const beast::error_code& ec) {
    if (ec) {
      FailRead(ec);
      return;
    }
    if (!ParseTarget(request_.target, request_.path, request_.params)) {
      Refuse(400);
      return;
    }
    keepAlive_ = parser_->keep_alive();
    if (std::optional<HttpResponse> refusal = server_.service_.screen(request_)) {
      // A body left unread would be taken for the next request.
      const bool bodyFollows = !parser_->is_done();
      Send(std::move(*refusal), keepAlive_ && !bodyFollows, request_.method == "HEAD");
      return;
    }
    if (parser_->is_done()) {
      Dispatch();
      return;
    }
    if (SameHeaderName(request_.Header("Expect"), "100-continue")) {
      // The request deadline set for its header still runs.
      net::async_write(stream_, net::buffer(std::string_view(kContinue)),
                       [self = shared_from_this()](const beast::error_code& error, size_t) {
                         if (self->closed_) return;
                         if (error) {
                           self->Close();
                         } else {
                           self->ReadBody();
                         }
                       });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](const beast::error_code& ec, size_t) {
                       if (self->closed_) return;
                       if (ec) {
                         self->FailRead(ec);
                       } else {
                         self->Dispatch();
                       }
                     });
  }

  void FailRead(const beast::error_code& ec) {
    const int status = StatusForReadError(ec, *parser_);
    if (status == 0) {
      Close();
    } else {
      Refuse(status);
    }
  }

  void Refuse(int status) { Send(server_.service_.refuse(status), false, false); }

  void Dispatch() {
    reading_ = false;
    server_.book_.Busy(id_);
    stream_.expires_never();
    server_.workers_->Post([self = shared_from_this()] { self->Answer(); });
  }

  // On a worker: the request is this connection's alone until the answer is handed back.
  void Answer() {
    HttpResponse response = server_.Handle(request_);
    const bool head = request_.method == "HEAD";
    if (response.stream && !head) {
      Stream(response);
      return;
    }
    net::post(server_.io_,
              [self = shared_from_this(), response = std::move(response), head]() mutable {
                self->Send(std::move(response), self->keepAlive_, head);
              });
  }

  void Send(HttpResponse response, bool keepAlive, bool head) {
    if (closed_) return;
    reading_ = false;
    head_ = HeadText(response, server_.service_.headers, response.body.size(), keepAlive);
    body_ = head ? std::string() : std::move(response.body);
    stream_.expires_after(limits_.write);
    net::async_write(stream_, std::array{net::buffer(head_), net::buffer(body_)},
                     [self = shared_from_this(), keepAlive](const beast::error_code& ec, size_t) {
                       if (self->closed_) return;
                       self->head_.clear();
                       self->body_.clear();
                       if (ec) {
                         self->Close();
                       } else if (keepAlive) {
                         self->WaitForRequest();
                       } else {
                         self->Linger();
                       }
                     });
  }

  // Ends the sending side and reads what the client still sends, briefly, before closing.
  void Linger() {
    reading_ = true;
    // A lingering connection makes room before any other.
    server_.book_.Waiting(id_, Clock::time_point());
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTime);
    lingered_ = 0;
    Drain();
  }

  void Drain() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(kReadPiece),
                            [self = shared_from_this()](const beast::error_code& ec, size_t read) {
                              if (self->closed_) return;
                              self->lingered_ += read;
                              if (ec || self->lingered_ > kLingerBytes) {
                                self->Close();
                              } else {
                                self->Drain();
                              }
                            });
  }

  void Stream(HttpResponse& response);
  bool WriteAndWait(std::string text);

  Impl& server_;
  const HttpLimits& limits_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  HttpRequest request_;
  std::optional<RequestParser> parser_;
  std::string head_;
  std::string body_;
  std::string peer_;
  size_t lingered_ = 0;
  uint64_t id_;
  bool keepAlive_ = false;
  bool reading_ = true;
  bool closed_ = false;
};

// A streamed answer's body as chunks, each written by the server's thread while the worker
// waits for it, within the write limit.
class HttpServer::Impl::Connection::ChunkWriter : public StreamWriter {
 public:
  explicit ChunkWriter(Connection& connection) : connection_(connection) {}

  bool Write(std::string_view data) override {
    if (data.empty()) return ok_;  // an empty chunk would end the body
    char size[20];
    const int length = std::snprintf(size, sizeof(size), "%zx\r\n", data.size());
    std::string chunk(size, static_cast<size_t>(length));
    chunk.append(data).append("\r\n");
    return Raw(std::move(chunk));
  }

  bool Raw(std::string text) {
    ok_ = ok_ && connection_.WriteAndWait(std::move(text));
    return ok_;
  }

 private:
  Connection& connection_;
  bool ok_ = true;
};

void HttpServer::Impl::Connection::Stream(HttpResponse& response) {
  ChunkWriter writer(*this);
  bool ok = writer.Raw(HeadText(response, server_.service_.headers, std::nullopt, keepAlive_));
  if (ok) {
    response.stream(writer);
    ok = writer.Raw("0\r\n\r\n");
  }
  // What the stream holds (a subscription) goes now, not when the connection does.
  response.stream = nullptr;
  net::post(server_.io_, [self = shared_from_this(), ok] {
    if (self->closed_) return;
    if (ok && self->keepAlive_) {
      self->WaitForRequest();
    } else {
      self->Close();
    }
  });
}

bool HttpServer::Impl::Connection::WriteAndWait(std::string text) {
  if (text.empty()) return true;
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> written = done->get_future();
  auto data = std::make_shared<std::string>(std::move(text));
  net::post(server_.io_, [self = shared_from_this(), data, done] {
    if (self->closed_) {
      done->set_value(false);
      return;
    }
    self->stream_.expires_after(self->limits_.write);
    net::async_write(self->stream_, net::buffer(*data),
                     [data, done](const beast::error_code& ec, size_t) { done->set_value(!ec); });
  });
  // The server's thread answers within the write limit; the margin is for a server stopping.
  if (written.wait_for(limits_.write + std::chrono::seconds(2)) != std::future_status::ready) {
    return false;
  }
  return written.get();
}

bool HttpServer::Impl::Listen(const std::string& host, int port, std::string& error) {
  const std::string where =
      (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
  beast::error_code ec;
  const net::ip::address address = net::ip::make_address(host, ec);
  if (ec) {
    error = "cannot listen on " + where + ": not an IP address";
    return false;
  }
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  acceptor_.open(endpoint.protocol(), ec);
  // SO_REUSEADDR lets the port be taken while connections of an earlier console linger in
  // TIME_WAIT; it does not let a second listener in (SO_REUSEPORT would, and is not set).
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec && address.is_v6()) acceptor_.set_option(net::ip::v6_only(false), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    std::string why = ec.message();
    if (ec == net::error::address_in_use) {
      why = "the port is in use (another lanprobe serve, or another server)";
    } else if (ec == boost::system::errc::address_not_available) {
      why = "not an address of this machine";
    }
    error = "cannot listen on " + where + ": " + why;
    beast::error_code ignored;
    acceptor_.close(ignored);
    return false;
  }
  return true;
}

void HttpServer::Impl::Run(HttpService service) {
  service_ = std::move(service);
  workers_.emplace(limits_.workers);
  work_.emplace(io_.get_executor());
  Accept();
  io_.run();
  // Every connection is closed: no handler runs any more.
  workers_.reset();
}

void HttpServer::Impl::Accept() {
  acceptor_.async_accept(io_, [this](const beast::error_code& ec, tcp::socket socket) {
    if (stopping_ || !acceptor_.is_open()) return;
    if (ec) {
      acceptRetry_.expires_after(kAcceptRetry);
      acceptRetry_.async_wait([this](const beast::error_code& waited) {
        if (!waited) Accept();
      });
      return;
    }
    Admit(std::move(socket));
    Accept();
  });
}

void HttpServer::Impl::Admit(tcp::socket socket) {
  beast::error_code ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) return;
  net::ip::address address = remote.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  }
  std::string peer = address.to_string();
  if (book_.HasRoom(peer)) {
    Book(std::move(socket), peer);
    return;
  }
  if (held_.size() >= kHeldAtMost) return;  // the socket closes as it goes
  held_.emplace_back(std::move(socket), std::move(peer));
  if (held_.size() > 1) return;
  heldTimer_.expires_after(kHoldBeforePushingOut);
  heldTimer_.async_wait([this](const beast::error_code& waited) {
    if (!waited && !stopping_) AdmitHeld();
  });
}

void HttpServer::Impl::AdmitHeld() {
  std::deque<std::pair<tcp::socket, std::string>> held;
  held.swap(held_);
  for (auto& [socket, peer] : held) Book(std::move(socket), peer);
}

void HttpServer::Impl::Book(tcp::socket socket, const std::string& peer) {
  const uint64_t id = nextId_++;
  const ConnectionBook::Admission admission = book_.Admit(id, peer, Clock::now());
  if (admission.evicted) {
    const auto found = connections_.find(*admission.evicted);
    if (found != connections_.end()) {
      const std::shared_ptr<Connection> evicted = found->second;
      evicted->Close();
    }
  }
  if (!admission.admitted) return;  // the socket closes as it goes
  beast::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  auto connection = std::make_shared<Connection>(*this, std::move(socket), id, peer);
  connections_.emplace(id, connection);
  connection->Start();
}

void HttpServer::Impl::StopNow() {
  stopping_ = true;
  beast::error_code ignored;
  acceptor_.close(ignored);
  acceptRetry_.cancel();
  heldTimer_.cancel();
  held_.clear();
  std::vector<std::shared_ptr<Connection>> idle;
  for (const auto& [id, connection] : connections_) {
    if (connection->reading()) idle.push_back(connection);
  }
  for (const auto& connection : idle) connection->Close();
  if (connections_.empty()) work_.reset();
}

void HttpServer::Impl::Forget(uint64_t id) {
  book_.Remove(id);
  connections_.erase(id);
  if (stopping_ && connections_.empty()) work_.reset();
}

HttpResponse HttpServer::Impl::Handle(HttpRequest& request) {
  try {
    return service_.handle(request);
  } catch (...) {
    return service_.refuse(500);
  }
}

HttpServer::HttpServer(HttpLimits limits) : impl_(std::make_unique<Impl>(limits)) {}

HttpServer::~HttpServer() = default;

bool HttpServer::Listen(const std::string& host, int port, std::string& error) {
  return impl_->Listen(host, port, error);
}

int HttpServer::Port() const {
  return impl_->Port();
}

void HttpServer::Run(HttpService service) {
  impl_->Run(std::move(service));
}

void HttpServer::Stop() {
  impl_->Stop();
}

}  // namespace lanprobe::web
