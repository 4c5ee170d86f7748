// The ICMP echo engine: four echo requests from an adapter's address to a target,
// each answered within a time-out, with the time of every reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lanprobe {

/// Number of echoes one ping sends.
inline constexpr int kEchoCount = 4;
/// Bytes of data each echo request carries after its 8-byte header.
inline constexpr int kEchoDataBytes = 32;

struct EchoRequest {
  std::string target;         ///< IPv4 or IPv6 address (or host name) to ping
  std::string bindAddress;    ///< the adapter's own address the echoes leave from
  std::string interfaceName;  ///< the adapter's kernel interface; empty: not pinned to one
  uint32_t timeoutMs = 5000;  ///< how long each echo waits for its reply (real time)
};

struct EchoReply {
  std::string source;         ///< numeric address the reply came from
  uint64_t microseconds = 0;  ///< round-trip time, measured on a monotonic clock
};

struct EchoReport {
  std::string target;              ///< the target's numeric address, once resolved
  std::vector<EchoReply> replies;  ///< one per answered echo, in order
};

/// Sends kEchoCount echo requests, one second apart, and passes (true) when each
/// is answered by an echo reply from the target carrying the request's identifier
/// and sequence. Stops at the first failure; `report` then holds the replies so far.
/// Progress and failures go to the debug log.
bool PingFourTimes(const EchoRequest& request, EchoReport& report);

}  // namespace lanprobe
