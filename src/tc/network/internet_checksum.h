// The Internet checksum (RFC 1071) and its ICMPv6 form over the IPv6 pseudo-header.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace lanprobe {

using Ipv6Bytes = std::array<uint8_t, 16>;

/// The one's-complement sum of `data` taken as 16-bit words in memory order (a
/// trailing odd byte counts as the first byte of a word padded with zero), added
/// to `sum`, not yet folded. Chain calls to sum data held in several pieces, each
/// piece but the last of even length.
uint32_t OnesComplementSum(std::span<const uint8_t> data, uint32_t sum = 0);

/// Folds the carries of a sum into 16 bits and complements it: the checksum in
/// memory order, ready to be stored with memcpy.
uint16_t FinishChecksum(uint32_t sum);

/// The checksum of an ICMP message (checksum field zeroed beforehand). A message
/// that carries its checksum gives 0.
uint16_t InternetChecksum(std::span<const uint8_t> data);

/// The checksum of an ICMPv6 message: the pseudo-header (source, destination,
/// 32-bit length, three zero bytes, next header 58) followed by the message.
uint16_t Icmpv6Checksum(const Ipv6Bytes& source, const Ipv6Bytes& destination,
                        std::span<const uint8_t> message);

}  // namespace lanprobe
