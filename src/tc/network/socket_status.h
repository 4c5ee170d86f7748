// The one way the socket layer reports a step: success, or the step that failed with the
// system's error number.
#pragma once

#include <string>

namespace lanprobe {

class SocketStatus {
 public:
  /// Success.
  SocketStatus() = default;
  /// `what` failed with the system's error number `number` (0: no number applies).
  static SocketStatus Failed(std::string what, int number) {
    SocketStatus status;
    status.failed_ = true;
    status.what_ = std::move(what);
    status.number_ = number;
    return status;
  }

  bool ok() const { return !failed_; }
  /// The system's error number; ETIMEDOUT when a deadline passed, 0 on success.
  int number() const { return number_; }
  /// "what: reason", or "what" alone when no error number applies; empty on success.
  std::string Text() const;

 private:
  bool failed_ = false;
  int number_ = 0;
  std::string what_;
};

}  // namespace lanprobe
