// Recognising an echo's own reply: IPv4 headers read safely, and every other
// datagram (other types, identifiers, sequences, damaged ones) refused.
#include "tc/network/echo_reply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "tc/network/internet_checksum.h"

namespace lanprobe {
namespace {

// The IPv4 key every case below is checked against; the ICMPv6 test builds its own key with true
// in its place.
constexpr EchoKey kKey{false, 0x1234, 0xBEEF};

// Builds a 40-byte echo message padded with 0x45 bytes, so the payload carries data that the
// checksum covers.
std::vector<uint8_t> Reply(uint8_t type, uint16_t identifier, uint16_t sequence) {
  std::vector<uint8_t> message(40, 0x45);
  message[0] = type;
  message[1] = 0;
  // The checksum field must be zero while the sum is taken, so that summing the finished message,
  // stored checksum included, verifies.
  message[2] = message[3] = 0;
  std::memcpy(&message[4], &identifier, 2);
  std::memcpy(&message[6], &sequence, 2);
  const uint16_t checksum = InternetChecksum(message);
  std::memcpy(&message[2], &checksum, 2);
  return message;
}

// The header length byte counts 32-bit words. For example, 40 option bytes give (20 + 40) / 4 =
// 15, so the byte is 0x4F. All other header fields stay zero apart from the protocol.
std::vector<uint8_t> WithIpHeader(const std::vector<uint8_t>& icmp, size_t optionBytes = 0) {
  std::vector<uint8_t> datagram(20 + optionBytes + icmp.size(), 0);
  datagram[0] = static_cast<uint8_t>(0x40 | ((20 + optionBytes) / 4));
  datagram[9] = 1;  // ICMP
  std::copy(icmp.begin(), icmp.end(), datagram.begin() + static_cast<ptrdiff_t>(20 + optionBytes));
  return datagram;
}

TEST(EchoReplyTest, OnlyTheReplyToThisVeryEchoCounts) {
  EXPECT_TRUE(IsEchoReply(Reply(0, 0x1234, 0xBEEF), kKey));

  struct Case {
    const char* what;
    std::vector<uint8_t> message;
  };
  // Flipping one payload bit after the checksum is set leaves type, identifier and sequence
  // intact, so only checksum verification can refuse this message.
  std::vector<uint8_t> damaged = Reply(0, 0x1234, 0xBEEF);
  damaged[20] ^= 0x01;
  const std::vector<Case> refused = {
      {"our own request looped back", Reply(8, 0x1234, 0xBEEF)},
      {"destination unreachable", Reply(3, 0x1234, 0xBEEF)},
      {"another process's reply", Reply(0, 0x4321, 0xBEEF)},
      {"a late reply to the previous echo", Reply(0, 0x1234, 0xBEEE)},
      {"a damaged reply", damaged},
      {"a truncated header", std::vector<uint8_t>(damaged.begin(), damaged.begin() + 7)},
      {"nothing", {}},
  };
  for (const Case& c : refused) EXPECT_FALSE(IsEchoReply(c.message, kKey)) << c.what;
}

TEST(EchoReplyTest, Icmpv6RepliesAreType129) {
  const EchoKey key{true, 0x1234, 0xBEEF};
  std::vector<uint8_t> reply = Reply(129, 0x1234, 0xBEEF);
  reply[2] = reply[3] = 0;  // the kernel has checked an ICMPv6 checksum already
  EXPECT_TRUE(IsEchoReply(reply, key));
  // Under an ICMPv6 key, the IPv4 reply type 0 and the ICMPv6 echo request type 128 are both
  // refused.
  EXPECT_FALSE(IsEchoReply(Reply(0, 0x1234, 0xBEEF), key));
  EXPECT_FALSE(IsEchoReply(Reply(128, 0x1234, 0xBEEF), key));
}

TEST(EchoReplyTest, IpHeaderIsSkippedByItsOwnLength) {
  const std::vector<uint8_t> icmp = Reply(0, 0x1234, 0xBEEF);
  // These sizes cover a bare 20-byte header, one extra word, and the largest header of 60 bytes.
  for (size_t options : {0u, 4u, 40u}) {
    const std::vector<uint8_t> datagram = WithIpHeader(icmp, options);
    const auto message = IcmpAfterIpHeader(datagram);
    ASSERT_TRUE(message) << options;
    EXPECT_EQ(std::vector<uint8_t>(message->begin(), message->end()), icmp);
  }
}

TEST(EchoReplyTest, MalformedIpHeadersYieldNoMessage) {
  const std::vector<uint8_t> icmp = Reply(0, 0x1234, 0xBEEF);
  std::vector<uint8_t> shortLength = WithIpHeader(icmp);
  shortLength[0] = 0x44;  // 16 bytes: below the minimum
  std::vector<uint8_t> pastTheEnd = WithIpHeader({1, 2, 3, 4, 5, 6, 7, 8});
  pastTheEnd[0] = 0x4F;  // 60 bytes, but only 28 arrived
  std::vector<uint8_t> version6 = WithIpHeader(icmp);
  version6[0] = 0x65;
  std::vector<uint8_t> udp = WithIpHeader(icmp);
  udp[9] = 17;
  // Only 4 ICMP bytes follow the header, fewer than the 8 an echo header needs.
  const std::vector<uint8_t> noRoomForIcmp = WithIpHeader({0, 0, 0, 0});
  // At 19 bytes this is shorter than even a minimal IPv4 header.
  const std::vector<uint8_t> tooShort(19, 0x45);

  for (const auto& datagram : {shortLength, pastTheEnd, version6, udp, noRoomForIcmp, tooShort}) {
    EXPECT_FALSE(IcmpAfterIpHeader(datagram));
    EXPECT_TRUE(RecordedRoute(datagram).empty());
  }
}

TEST(EchoReplyTest, RecordedRouteStaysInsideTheHeader) {
  // Record route: type 7, length 11, pointer 12 (two addresses recorded), padding.
  std::vector<uint8_t> datagram = WithIpHeader(Reply(0, 1, 1), 12);
  const uint8_t options[12] = {7, 11, 12, 10, 0, 0, 1, 10, 0, 0, 2, 0};
  std::memcpy(&datagram[20], options, sizeof options);
  // Addresses start at option byte 3, after type, length and pointer. Length 11 spans 3 + 2 × 4
  // bytes, so the twelfth byte is padding.
  const auto route = RecordedRoute(datagram);
  ASSERT_EQ(route.size(), 2u);
  EXPECT_EQ(route[0], (std::array<uint8_t, 4>{10, 0, 0, 1}));
  EXPECT_EQ(route[1], (std::array<uint8_t, 4>{10, 0, 0, 2}));

  // A pointer claiming more addresses than the header holds reads no further.
  datagram[22] = 252;
  // Offset 22 is the pointer byte (20 header bytes + 2). Raised to 252, the result is still the
  // two addresses the 12 option bytes hold.
  EXPECT_EQ(RecordedRoute(datagram).size(), 2u);
  // A header without options yields no route at all.
  EXPECT_TRUE(RecordedRoute(WithIpHeader(Reply(0, 1, 1))).empty());
}

}  // namespace
}  // namespace lanprobe
