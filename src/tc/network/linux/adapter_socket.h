// Sockets tied to one adapter: bound to its interface and IPv4 address, so that their
// traffic cannot leave through another adapter. Linux only.
#pragma once

#include <netinet/in.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace lanprobe::adapter_io {

/// Owns one socket descriptor and closes it.
class ScopedSocket {
 public:
  ScopedSocket() = default;
  explicit ScopedSocket(int fd) : fd_(fd) {}
  ~ScopedSocket() { reset(); }
  ScopedSocket(ScopedSocket&& other) noexcept : fd_(other.release()) {}
  ScopedSocket& operator=(ScopedSocket&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedSocket(const ScopedSocket&) = delete;
  ScopedSocket& operator=(const ScopedSocket&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

/// An IPv4 address in dotted form; false for anything else.
bool ParseIpv4(const std::string& text, in_addr& address);

/// A non-blocking IPv4 socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to the interface
/// named `interfaceName` and to `localAddress`:`port` (port 0: any). Invalid on failure,
/// with the reason in `error`.
ScopedSocket OpenAdapterSocket(int type, const std::string& interfaceName,
                               const std::string& localAddress, uint16_t port, bool reuseAddress,
                               std::string& error);

/// Waits for `events` on `fd` for at most `timeoutMs` real milliseconds; the revents seen,
/// 0 at the time-out, -1 on error.
int WaitForSocket(int fd, short events, int timeoutMs);

}  // namespace lanprobe::adapter_io
