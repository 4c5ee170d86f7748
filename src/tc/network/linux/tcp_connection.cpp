// TCP client sockets of the file transfer test: adapter binding, buffer sizes, and sends and
// receives that never wait longer than their time-out.
#include "tc/network/tcp_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "common/debug_log.h"
#include "tc/network/linux/adapter_socket.h"

namespace lanprobe {
namespace {

// Reads one buffer size option; false when the option cannot be read.
bool GetBufferSize(int fd, int option, int& size) {
  socklen_t length = sizeof size;
  return ::getsockopt(fd, SOL_SOCKET, option, &size, &length) == 0;
}

// Sets a buffer size the way Linux honours it. A plain SO_RCVBUF/SO_SNDBUF is clamped to
// net.core.rmem_max/wmem_max (a few hundred KiB) and switches the kernel's own window
// growth off, which makes a large transfer slower than leaving the socket alone. So the
// size is forced when the process may (CAP_NET_ADMIN); otherwise the socket keeps the
// kernel's automatic sizing, which grows the window as far as the system allows.
bool SetBufferSize(int fd, int option, int forcedOption, int bytes) {
  if (::setsockopt(fd, SOL_SOCKET, forcedOption, &bytes, sizeof bytes) == 0) return true;
  if (errno == EPERM) return true;
  return ::setsockopt(fd, SOL_SOCKET, option, &bytes, sizeof bytes) == 0;
}

// A failed wait as a transfer outcome: the deadline, or the wait's own error.
TransferResult WaitFailure(const SocketStatus& waited, size_t bytes) {
  TransferResult result;
  result.bytes = bytes;
  if (waited.number() == ETIMEDOUT) {
    result.status = TransferResult::Status::kTimedOut;
  } else {
    result.status = TransferResult::Status::kError;
    result.error = waited.number();
  }
  return result;
}

}  // namespace

struct TcpConnection::Socket {
  ScopedSocket descriptor;
};

uint32_t ConvertServerAddress(const std::string& text) {
  const in_addr_t address = ::inet_addr(text.c_str());
  if (address == INADDR_NONE || address == 0) return 0;
  return address;
}

TcpConnection::TcpConnection() : socket_(std::make_unique<Socket>()) {}

TcpConnection::~TcpConnection() = default;

SocketStatus TcpConnection::Open() {
  // Non-blocking throughout: every wait goes through poll with a deadline.
  socket_->descriptor.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket_->descriptor.valid()) return SocketStatus::Failed("no socket", errno);
  return {};
}

std::optional<WindowSizes> TcpConnection::SetWindowSize(int bytes) {
  const int fd = socket_->descriptor.get();
  DebugPrint("SetWindowSize() with size %d\n", bytes);
  int oldSend = 0, newSend = 0, oldReceive = 0, newReceive = 0;
  if (!GetBufferSize(fd, SO_SNDBUF, oldSend)) return std::nullopt;
  DebugPrint("  Old send buffer size = %d\n", oldSend);
  if (!SetBufferSize(fd, SO_SNDBUF, SO_SNDBUFFORCE, bytes)) return std::nullopt;
  if (!GetBufferSize(fd, SO_SNDBUF, newSend)) return std::nullopt;
  DebugPrint("  New send buffer size = %d\n", newSend);
  if (!GetBufferSize(fd, SO_RCVBUF, oldReceive)) return std::nullopt;
  DebugPrint("  Old recv buffer size = %d\n", oldReceive);
  if (!SetBufferSize(fd, SO_RCVBUF, SO_RCVBUFFORCE, bytes)) return std::nullopt;
  if (!GetBufferSize(fd, SO_RCVBUF, newReceive)) return std::nullopt;
  DebugPrint("  New recv buffer size = %d\n", newReceive);
  return WindowSizes{oldReceive, newReceive};
}

SocketStatus TcpConnection::BindToAdapter(const std::string& interfaceName,
                                          const std::string& localAddress) {
  const int fd = socket_->descriptor.get();
  if (localAddress.empty()) return lanprobe::BindToAdapter(fd, interfaceName, nullptr, 0);
  sockaddr_in local{};
  if (SocketStatus status = Ipv4Endpoint(localAddress, 0, local); !status.ok()) return status;
  return lanprobe::BindToAdapter(fd, interfaceName, reinterpret_cast<const sockaddr*>(&local),
                                 sizeof local);
}

SocketStatus TcpConnection::Connect(uint32_t address, uint16_t port, int timeoutMs) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = address;
  return ConnectBefore(socket_->descriptor.get(), server, SteadyDeadline::After(timeoutMs));
}

TransferResult TcpConnection::Send(const char* data, size_t size, int timeoutMs) {
  const int fd = socket_->descriptor.get();
  TransferResult result;
  SteadyDeadline deadline = SteadyDeadline::After(timeoutMs);
  while (result.bytes < size) {
    const ssize_t sent = ::send(fd, data + result.bytes, size - result.bytes, MSG_NOSIGNAL);
    if (sent > 0) {
      result.bytes += static_cast<size_t>(sent);
      deadline = SteadyDeadline::After(timeoutMs);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      result.status = TransferResult::Status::kError;
      result.error = errno;
      return result;
    }
    if (const SocketStatus waited = WaitForSocket(fd, POLLOUT, deadline); !waited.ok()) {
      return WaitFailure(waited, result.bytes);
    }
  }
  return result;
}

TransferResult TcpConnection::Receive(char* buffer, size_t capacity, int timeoutMs) {
  const int fd = socket_->descriptor.get();
  TransferResult result;
  const SteadyDeadline deadline = SteadyDeadline::After(timeoutMs);
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, capacity, 0);
    if (got > 0) {
      result.bytes = static_cast<size_t>(got);
      return result;
    }
    if (got == 0) {
      result.status = TransferResult::Status::kClosed;
      return result;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      result.status = TransferResult::Status::kError;
      result.error = errno;
      return result;
    }
    if (const SocketStatus waited = WaitForSocket(fd, POLLIN, deadline); !waited.ok()) {
      return WaitFailure(waited, 0);
    }
  }
}

void TcpConnection::Close() {
  socket_->descriptor.reset();
}

}  // namespace lanprobe
