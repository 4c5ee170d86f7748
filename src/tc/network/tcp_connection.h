// A TCP client connection tied to one adapter, with every wait bounded: the socket layer of the
// file transfer test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tc/network/socket_status.h"

namespace lanprobe {

/// Outcome of one send or receive.
struct TransferResult {
  enum class Status {
    kDone,      ///< `bytes` moved
    kClosed,    ///< the peer ended the connection (receive only)
    kTimedOut,  ///< nothing moved within the time-out
    kError,     ///< `error` holds the system's error number
  };
  Status status = Status::kDone;
  size_t bytes = 0;
  int error = 0;
};

/// The receive-buffer sizes a window-size change saw.
struct WindowSizes {
  int oldReceive = -1;  ///< before the change
  int newReceive = -1;  ///< read back after it
};

/// Dotted IPv4 text converted as inet_addr reads it (network byte order); 0 for text it rejects
/// and for the two addresses that cannot name a server (0.0.0.0 and 255.255.255.255).
uint32_t ConvertServerAddress(const std::string& text);

/// Every wait of a connection is in real time, whatever the component's clock speed.
class TcpConnection {
 public:
  TcpConnection();
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  /// Creates the socket.
  SocketStatus Open();
  /// Sets the send and the receive buffer to `bytes`, logging the old and new sizes; nullopt
  /// when a socket option fails (the connection then keeps whatever sizes it has).
  std::optional<WindowSizes> SetWindowSize(int bytes);
  /// Ties the socket to the interface and, when `localAddress` is not empty, to that IPv4
  /// address, so that its traffic cannot leave through another adapter.
  SocketStatus BindToAdapter(const std::string& interfaceName, const std::string& localAddress);
  /// Connects to `address` (network byte order):`port`, waiting at most `timeoutMs`
  /// (ETIMEDOUT at the limit).
  SocketStatus Connect(uint32_t address, uint16_t port, int timeoutMs);
  /// Sends all of `data` unless an error or `timeoutMs` without progress stops it; `bytes` is
  /// what was sent.
  TransferResult Send(const char* data, size_t size, int timeoutMs);
  /// One receive of at most `capacity` bytes, waiting at most `timeoutMs` for data to arrive.
  TransferResult Receive(char* buffer, size_t capacity, int timeoutMs);
  void Close();

 private:
  // The descriptor's owner lives with the Linux code; this header stays portable.
  struct Socket;
  std::unique_ptr<Socket> socket_;
};

}  // namespace lanprobe
