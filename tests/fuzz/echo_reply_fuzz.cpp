// libFuzzer target: a datagram as the ping test's receive loop judges it: the ICMP message behind
// an IPv4 header, whether it answers the echo sent, and the route that its header recorded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz_support.h"
#include "tc/network/echo_reply.h"
#include "tc/network/internet_checksum.h"

using lanprobe::fuzz::Expect;

namespace {

// The key of the echo this message would answer: its own identifier and sequence.
lanprobe::EchoKey KeyOf(std::span<const uint8_t> message, bool ipv6) {
  lanprobe::EchoKey key;
  key.ipv6 = ipv6;
  if (message.size() >= 8) {
    std::memcpy(&key.identifier, message.data() + 4, sizeof key.identifier);
    std::memcpy(&key.sequence, message.data() + 6, sizeof key.sequence);
  }
  return key;
}

void Judge(std::span<const uint8_t> message) {
  for (const bool ipv6 : {false, true}) {
    const lanprobe::EchoKey key = KeyOf(message, ipv6);
    if (!lanprobe::IsEchoReply(message, key)) continue;
    Expect(message.size() >= 8, "a reply holds a whole ICMP header");
    Expect(message[0] == (ipv6 ? lanprobe::kIcmpv6EchoReply : lanprobe::kIcmpEchoReply),
           "a reply has the echo-reply type");
    Expect(ipv6 || lanprobe::InternetChecksum(message) == 0, "an ICMP reply's checksum holds");
    lanprobe::EchoKey other = key;
    other.sequence = static_cast<uint16_t>(other.sequence + 1);
    Expect(!lanprobe::IsEchoReply(message, other), "a reply answers only its own sequence");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> datagram(data, size);
  // An ICMP datagram socket delivers the message alone; a raw one puts the IP header first.
  Judge(datagram);
  if (const auto icmp = lanprobe::IcmpAfterIpHeader(datagram)) {
    Expect(icmp->data() > datagram.data() && icmp->data() + icmp->size() == datagram.data() + size,
           "the ICMP message is the datagram's tail");
    Judge(*icmp);
  }
  const auto route = lanprobe::RecordedRoute(datagram);
  Expect(route.size() <= 9, "an IPv4 header has room for nine recorded addresses at most");
  return 0;
}
