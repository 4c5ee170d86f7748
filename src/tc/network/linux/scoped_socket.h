// The one owner of a socket descriptor: closes it when it goes.
#pragma once

#include <unistd.h>

namespace lanprobe {

// Move-only owner of one descriptor, with -1 meaning none.
class ScopedSocket {
 public:
  ScopedSocket() = default;
  explicit ScopedSocket(int fd) : fd_(fd) {}
  ~ScopedSocket() { reset(); }
  ScopedSocket(ScopedSocket&& other) noexcept : fd_(other.release()) {}
  ScopedSocket& operator=(ScopedSocket&& other) noexcept {
    // The self-check keeps a self-move from closing the descriptor that it is about to keep.
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedSocket(const ScopedSocket&) = delete;
  ScopedSocket& operator=(const ScopedSocket&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership without closing; the caller must then close the returned descriptor.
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

}  // namespace lanprobe
