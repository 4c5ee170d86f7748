// The wake-up server exchange of the wake-on-LAN test: finding the server by broadcast and
// handing it the request, both through the adapter under test only.
#pragma once

#include <cstdint>
#include <string>

#include "tc/network/adapter_binding.h"

namespace lanprobe {

inline constexpr uint16_t kWakeUpDiscoveryPort = 65212;
inline constexpr uint16_t kWakeUpRequestPort = 65213;
inline constexpr const char* kWakeUpDiscoveryMessage = "Searching for NIC Hub...";
inline constexpr const char* kWakeUpAcknowledgement = "OK for Wake Up!!!";
/// How long the servers are expected to take to answer the discovery.
inline constexpr int kWakeUpDiscoveryWaitMs = 15;
/// How long the request's connection and acknowledgement may take.
inline constexpr int kWakeUpRequestTimeoutMs = 30000;

/// Broadcasts the discovery message from the adapter's interface and address and answers
/// the source address of the first answer that arrives within `waitMs` (real time), or ""
/// when none does.
std::string DiscoverWakeUpServer(const AdapterBinding& adapter,
                                 int waitMs = kWakeUpDiscoveryWaitMs);

/// Sends `request` to `server` on the request port from the adapter's interface and address
/// and waits (at most `timeoutMs`, real time) for the acknowledgement; true only when exactly
/// the acknowledgement's bytes came back.
bool SendWakeUpRequest(const AdapterBinding& adapter, const std::string& server,
                       const std::string& request, int timeoutMs = kWakeUpRequestTimeoutMs);

}  // namespace lanprobe
