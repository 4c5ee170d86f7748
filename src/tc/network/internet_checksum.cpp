// The Internet checksum (RFC 1071) and its ICMPv6 form over the IPv6 pseudo-header.
#include "tc/network/internet_checksum.h"

#include <cstring>

namespace lanprobe {

uint32_t OnesComplementSum(std::span<const uint8_t> data, uint32_t sum) {
  // Words are summed as they lie in memory: the one's-complement sum does not
  // depend on byte order, so the result is right when stored back the same way.
  uint64_t total = sum;
  size_t i = 0;
  for (; i + 1 < data.size(); i += 2) {
    uint16_t word = 0;
    std::memcpy(&word, data.data() + i, sizeof word);
    total += word;
  }
  if (i < data.size()) {
    const uint8_t last[2] = {data[i], 0};
    uint16_t word = 0;
    std::memcpy(&word, last, sizeof word);
    total += word;
  }
  // Fold into 32 bits so that chained calls cannot overflow.
  while (total >> 32) total = (total & 0xFFFFFFFFu) + (total >> 32);
  return static_cast<uint32_t>(total);
}

uint16_t FinishChecksum(uint32_t sum) {
  sum = (sum & 0xFFFF) + (sum >> 16);
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

uint16_t InternetChecksum(std::span<const uint8_t> data) {
  return FinishChecksum(OnesComplementSum(data));
}

uint16_t Icmpv6Checksum(const Ipv6Bytes& source, const Ipv6Bytes& destination,
                        std::span<const uint8_t> message) {
  constexpr uint8_t kNextHeaderIcmpv6 = 58;
  const auto length = static_cast<uint32_t>(message.size());
  const uint8_t tail[8] = {static_cast<uint8_t>(length >> 24),
                           static_cast<uint8_t>(length >> 16),
                           static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(length),
                           0,
                           0,
                           0,
                           kNextHeaderIcmpv6};
  uint32_t sum = OnesComplementSum(source);
  sum = OnesComplementSum(destination, sum);
  sum = OnesComplementSum(tail, sum);
  return FinishChecksum(OnesComplementSum(message, sum));
}

}  // namespace lanprobe
