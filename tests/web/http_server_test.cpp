// The console's HTTP server with limits short enough to watch: a stream to a client that
// stops reading ends, a peer at its connection limit loses its longest-waiting connection,
// and a stop closes idle connections at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "web/http_server.h"

namespace lanprobe::web {
namespace {

using namespace std::chrono_literals;

// A client socket on 127.0.0.1; `receiveBuffer` > 0 shrinks its receive buffer first.
int Connect(int port, int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  const timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

void Send(int fd, const std::string& text) {
  EXPECT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// What arrives until the first blank line, or "" when the server closes the connection first.
std::string ReadHead(int fd) {
  std::string text;
  char byte = 0;
  while (text.find("\r\n\r\n") == std::string::npos && ::recv(fd, &byte, 1, 0) == 1) {
    text.push_back(byte);
  }
  return text.find("\r\n\r\n") == std::string::npos ? std::string() : text;
}

HttpService PlainService(std::function<HttpResponse(HttpRequest&)> handle) {
  HttpService service;
  service.screen = [](const HttpRequest&) -> std::optional<HttpResponse> { return std::nullopt; };
  service.handle = std::move(handle);
  service.refuse = [](int status) {
    HttpResponse response;
    response.status = status;
    return response;
  };
  return service;
}

class ServerThread {
 public:
  ServerThread(HttpLimits limits, HttpService service) : server_(limits) {
    std::string error;
    EXPECT_TRUE(server_.Listen("127.0.0.1", 0, error)) << error;
    thread_ = std::thread([this, service] { server_.Run(service); });
  }
  ~ServerThread() {
    server_.Stop();
    thread_.join();
  }
  int port() const { return server_.Port(); }
  HttpServer& server() { return server_; }

 private:
  HttpServer server_;
  std::thread thread_;
};

TEST(HttpServerTest, AStreamToAClientThatStopsReadingEnds) {
  HttpLimits limits;
  limits.write = 1s;
  std::promise<std::chrono::steady_clock::duration> ended;
  ServerThread serving(
      limits, PlainService([&ended](HttpRequest&) {
        HttpResponse response;
        response.stream = [&ended](StreamWriter& out) {
          const std::string piece(64 * 1024, 'x');
          const auto began = std::chrono::steady_clock::now();
          while (out.Write(piece) && std::chrono::steady_clock::now() - began < 60s) {
          }
          ended.set_value(std::chrono::steady_clock::now() - began);
        };
        return response;
      }));
  const int client = Connect(serving.port(), 4096);
  Send(client, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
  // Never read: the socket buffers fill, then one write waits out its limit.
  std::future<std::chrono::steady_clock::duration> result = ended.get_future();
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_LT(result.get(), 20s);
  ::close(client);
}

TEST(HttpServerTest, APeerAtItsLimitLosesItsLongestWaitingConnection) {
  HttpLimits limits;
  limits.connectionsPerPeer = 2;
  ServerThread serving(limits, PlainService([](HttpRequest&) {
                         HttpResponse response;
                         response.body = "ok";
                         return response;
                       }));
  const int oldest = Connect(serving.port());
  Send(oldest, "GET / HTTP/1.1\r\n");  // and nothing more
  const int second = Connect(serving.port());
  std::this_thread::sleep_for(100ms);
  const int third = Connect(serving.port());
  Send(third, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(ReadHead(third).substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(ReadHead(oldest), "");  // closed for the third
  for (const int fd : {oldest, second, third}) ::close(fd);
}

TEST(HttpServerTest, StopClosesIdleConnectionsAndRunReturns) {
  auto serving = std::make_unique<ServerThread>(
      HttpLimits{}, PlainService([](HttpRequest&) { return HttpResponse(); }));
  const int idle = Connect(serving->port());
  Send(idle, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_FALSE(ReadHead(idle).empty());
  const auto began = std::chrono::steady_clock::now();
  serving.reset();  // stops, and joins the thread in Run
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  ::close(idle);
}

}  // namespace
}  // namespace lanprobe::web
