// The wake-up server's network side: answers discoveries, acknowledges requests and sends
// the magic packets they ask for, until told to stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace lanprobe::cli {

struct WakeUpServerOptions {
  std::string interfaceName;  ///< every socket bound to this interface; "" for any
  std::string address;        ///< the IPv4 address requests are taken on; "" for any
  int count = 0;              ///< stop after this many requests were carried out; 0: never
  uint16_t magicPort = 9;     ///< UDP port of the magic packets
};

/// The share of the connections one sender (source address) may hold, so that others still
/// get through.
inline constexpr size_t kMaxConnectionsPerSender = 4;
/// Lines that anyone's traffic can cause (discoveries, connections, refusals): this many a
/// second, then a count of the rest.
inline constexpr int kTrafficLinesPerSecond = 10;

/// A client that has not sent a whole request by then is dropped.
inline constexpr int kRequestIdleTimeoutMs = 5000;
/// A complete request is acted on once no byte followed it for this long (its last number
/// could still grow by a digit), or at once when the client closed its side.
inline constexpr int kRequestSettleMs = 100;

/// Serves until `stopFd` (when not -1) becomes readable, or until `count` requests were carried
/// out; every step is a time-stamped line on `log`. Answers 0, or 2 when the sockets could
/// not be opened.
int RunWakeUpServer(const WakeUpServerOptions& options, int stopFd, std::FILE* log);

}  // namespace lanprobe::cli
