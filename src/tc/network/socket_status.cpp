// Text of a failed socket step.
#include "tc/network/socket_status.h"

#include <cstring>

namespace lanprobe {

std::string SocketStatus::Text() const {
  if (number_ == 0) return what_;
  return what_ + ": " + std::strerror(number_);
}

}  // namespace lanprobe
