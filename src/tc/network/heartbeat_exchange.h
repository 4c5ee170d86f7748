// The heartbeat exchange between two nodes joined by a heartbeat cable: the node under
// test waits for its partner's heartbeat and acknowledges it; the partner sends it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tc/network/adapter_binding.h"

namespace lanprobe {

inline constexpr uint16_t kHeartbeatPort = 9999;
inline constexpr const char* kHeartbeatMessage = "Heartbeat:";
inline constexpr const char* kHeartbeatAnswer = "Acknowledged:";

/// Listens on `port` of the adapter's IPv4 address (and its interface only) for up to
/// `timeoutSeconds` (real time). A connection that sends exactly `message` gets `answer` back
/// and ends the wait with true; any other connection is closed and the wait goes on. False at
/// the time-out, when `stop` answers true, or when the adapter's address or interface cannot
/// be used.
bool ReceiveHeartbeat(const AdapterBinding& adapter, uint16_t port, const std::string& message,
                      const std::string& answer, uint32_t timeoutSeconds,
                      const std::function<bool()>& stop = {});

/// The partner's side: connects to `address` (IPv4) on the heartbeat port, retrying while
/// nobody listens yet, sends the heartbeat and waits for the acknowledgement, all within
/// `timeoutMs` (real time). False with a short reason in `error` otherwise.
bool SendHeartbeat(const std::string& address, int timeoutMs, std::string& error);

}  // namespace lanprobe
