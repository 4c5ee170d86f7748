// TCP client sockets of the file transfer test: adapter binding, buffer sizes, and sends and
// receives that never wait longer than their time-out.
#include "tc/network/tcp_connection.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/debug_log.h"

namespace lanprobe {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, never negative.
int RemainingMs(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

SteadyClock::time_point DeadlineAfter(int timeoutMs) {
  return SteadyClock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
}

// Waits for `events` until the deadline: 1 when ready (or in error, which the next call
// reports), 0 at the deadline, -1 with errno set when the wait itself fails.
int WaitUntil(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, RemainingMs(deadline));
    if (ready > 0) return 1;
    if (ready == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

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

}  // namespace

uint32_t ConvertServerAddress(const std::string& text) {
  const in_addr_t address = ::inet_addr(text.c_str());
  if (address == INADDR_NONE || address == 0) return 0;
  return address;
}

int TcpConnection::Open() {
  Close();
  // Non-blocking throughout: every wait goes through poll with a deadline.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return fd_ >= 0 ? 0 : errno;
}

std::optional<WindowSizes> TcpConnection::SetWindowSize(int bytes) {
  DebugPrint("SetWindowSize() with size %d\n", bytes);
  int oldSend = 0, newSend = 0, oldReceive = 0, newReceive = 0;
  if (!GetBufferSize(fd_, SO_SNDBUF, oldSend)) return std::nullopt;
  DebugPrint("  Old send buffer size = %d\n", oldSend);
  if (!SetBufferSize(fd_, SO_SNDBUF, SO_SNDBUFFORCE, bytes)) return std::nullopt;
  if (!GetBufferSize(fd_, SO_SNDBUF, newSend)) return std::nullopt;
  DebugPrint("  New send buffer size = %d\n", newSend);
  if (!GetBufferSize(fd_, SO_RCVBUF, oldReceive)) return std::nullopt;
  DebugPrint("  Old recv buffer size = %d\n", oldReceive);
  if (!SetBufferSize(fd_, SO_RCVBUF, SO_RCVBUFFORCE, bytes)) return std::nullopt;
  if (!GetBufferSize(fd_, SO_RCVBUF, newReceive)) return std::nullopt;
  DebugPrint("  New recv buffer size = %d\n", newReceive);
  return WindowSizes{oldReceive, newReceive};
}

std::string TcpConnection::BindToAdapter(const std::string& interfaceName,
                                         const std::string& localAddress) {
  // Without the interface the kernel could route the transfer through any adapter.
  if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ) {
    return "adapter interface name '" + interfaceName + "' is not usable";
  }
  if (::setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, interfaceName.c_str(),
                   static_cast<socklen_t>(interfaceName.size() + 1)) != 0) {
    return "cannot bind to interface " + interfaceName + ": " + std::strerror(errno);
  }
  if (localAddress.empty()) return {};
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (::inet_pton(AF_INET, localAddress.c_str(), &local.sin_addr) != 1) {
    return "adapter address '" + localAddress + "' is not an IPv4 address";
  }
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    return "cannot bind to address " + localAddress + ": " + std::strerror(errno);
  }
  return {};
}

int TcpConnection::Connect(uint32_t address, uint16_t port, int timeoutMs) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = address;
  const SteadyClock::time_point deadline = DeadlineAfter(timeoutMs);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  const int ready = WaitUntil(fd_, POLLOUT, deadline);
  if (ready == 0) return ETIMEDOUT;
  if (ready < 0) return errno;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

TransferResult TcpConnection::Send(const char* data, size_t size, int timeoutMs) {
  TransferResult result;
  SteadyClock::time_point deadline = DeadlineAfter(timeoutMs);
  while (result.bytes < size) {
    const ssize_t sent = ::send(fd_, data + result.bytes, size - result.bytes, MSG_NOSIGNAL);
    if (sent > 0) {
      result.bytes += static_cast<size_t>(sent);
      deadline = DeadlineAfter(timeoutMs);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      result.status = TransferResult::Status::kError;
      result.error = errno;
      return result;
    }
    const int ready = WaitUntil(fd_, POLLOUT, deadline);
    if (ready <= 0) {
      result.status =
          ready == 0 ? TransferResult::Status::kTimedOut : TransferResult::Status::kError;
      result.error = ready == 0 ? 0 : errno;
      return result;
    }
  }
  return result;
}

TransferResult TcpConnection::Receive(char* buffer, size_t capacity, int timeoutMs) {
  TransferResult result;
  const SteadyClock::time_point deadline = DeadlineAfter(timeoutMs);
  for (;;) {
    const ssize_t got = ::recv(fd_, buffer, capacity, 0);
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
    const int ready = WaitUntil(fd_, POLLIN, deadline);
    if (ready == 0) {
      result.status = TransferResult::Status::kTimedOut;
      return result;
    }
    if (ready < 0) {
      result.status = TransferResult::Status::kError;
      result.error = errno;
      return result;
    }
  }
}

void TcpConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace lanprobe
