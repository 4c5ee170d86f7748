// Recognising the answer to one ICMP or ICMPv6 echo request in a received datagram.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lanprobe {

inline constexpr uint8_t kIcmpEchoRequest = 8;
inline constexpr uint8_t kIcmpEchoReply = 0;
inline constexpr uint8_t kIcmpv6EchoRequest = 128;
inline constexpr uint8_t kIcmpv6EchoReply = 129;

/// The echo a reply must answer: identifier and sequence as they lie in the
/// request's memory (they are compared byte for byte, whatever the byte order).
struct EchoKey {
  bool ipv6 = false;
  uint16_t identifier = 0;
  uint16_t sequence = 0;
};

/// The ICMP message in a datagram read from a raw IPv4 socket, which delivers the
/// IP header first; nullopt when the header is malformed or leaves no ICMP header.
std::optional<std::span<const uint8_t>> IcmpAfterIpHeader(std::span<const uint8_t> datagram);

/// True when `message` (starting at the ICMP header) is the echo reply to `key`:
/// type 0 (129 for ICMPv6), the same identifier and sequence, and for ICMP a
/// correct checksum.
bool IsEchoReply(std::span<const uint8_t> message, const EchoKey& key);

/// The addresses a record-route option of an IPv4 header carries; empty when the
/// header has no options or they do not fit inside it.
std::vector<std::array<uint8_t, 4>> RecordedRoute(std::span<const uint8_t> datagram);

}  // namespace lanprobe
