// Recognising the answer to one ICMP or ICMPv6 echo request in a received datagram.
#include "tc/network/echo_reply.h"

#include <cstring>

#include "tc/network/internet_checksum.h"

namespace lanprobe {
namespace {

constexpr size_t kIcmpHeaderBytes = 8;
constexpr size_t kMinIpHeaderBytes = 20;
constexpr uint8_t kProtocolIcmp = 1;

uint16_t WordAt(std::span<const uint8_t> data, size_t offset) {
  uint16_t word = 0;
  std::memcpy(&word, data.data() + offset, sizeof word);
  return word;
}

// The header length of a well-formed IPv4 header, else 0.
size_t IpHeaderLength(std::span<const uint8_t> datagram) {
  if (datagram.size() < kMinIpHeaderBytes) return 0;
  if ((datagram[0] >> 4) != 4) return 0;
  const size_t length = static_cast<size_t>(datagram[0] & 0x0F) * 4;
  if (length < kMinIpHeaderBytes || length > datagram.size()) return 0;
  return length;
}

}  // namespace

std::optional<std::span<const uint8_t>> IcmpAfterIpHeader(std::span<const uint8_t> datagram) {
  const size_t length = IpHeaderLength(datagram);
  if (length == 0 || datagram[9] != kProtocolIcmp) return std::nullopt;
  if (datagram.size() - length < kIcmpHeaderBytes) return std::nullopt;
  return datagram.subspan(length);
}

bool IsEchoReply(std::span<const uint8_t> message, const EchoKey& key) {
  if (message.size() < kIcmpHeaderBytes) return false;
  if (message[0] != (key.ipv6 ? kIcmpv6EchoReply : kIcmpEchoReply)) return false;
  if (WordAt(message, 4) != key.identifier || WordAt(message, 6) != key.sequence) return false;
  // The kernel checks ICMPv6 checksums (they need the pseudo-header) but hands
  // raw ICMP sockets whatever arrived, damaged or not.
  return key.ipv6 || InternetChecksum(message) == 0;
}

std::vector<std::array<uint8_t, 4>> RecordedRoute(std::span<const uint8_t> datagram) {
  std::vector<std::array<uint8_t, 4>> route;
  const size_t length = IpHeaderLength(datagram);
  if (length <= kMinIpHeaderBytes + 2) return route;
  // Option bytes: type, length, pointer; the pointer moves 4 bytes past each
  // recorded address, starting at 4.
  const std::span<const uint8_t> options =
      datagram.subspan(kMinIpHeaderBytes, length - kMinIpHeaderBytes);
  const int count = options[2] / 4 - 1;
  for (int i = 0; i < count; ++i) {
    const size_t start = 3 + static_cast<size_t>(i) * 4;
    if (start + 4 > options.size()) break;
    std::array<uint8_t, 4> address{};
    std::memcpy(address.data(), options.data() + start, address.size());
    route.push_back(address);
  }
  return route;
}

}  // namespace lanprobe
