// The Internet checksum and its ICMPv6 pseudo-header form, against sums worked by hand.
#include "tc/network/internet_checksum.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace lanprobe {
namespace {

// The checksum as it lands in a packet: stored in memory order.
std::array<uint8_t, 2> Stored(uint16_t checksum) {
  std::array<uint8_t, 2> bytes{};
  std::memcpy(bytes.data(), &checksum, bytes.size());
  return bytes;
}

TEST(InternetChecksumTest, MatchesTheWorkedExampleOfRfc1071) {
  // Words 0001 f203 f4f5 f6f7 sum to 0x2ddf0, folded 0xddf2, complemented 0x220d.
  const std::vector<uint8_t> data = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  EXPECT_EQ(Stored(InternetChecksum(data)), (std::array<uint8_t, 2>{0x22, 0x0d}));
}

TEST(InternetChecksumTest, PadsATrailingOddByteAndFoldsEveryCarry) {
  // 0x0102 + 0x0300 = 0x0402 -> 0xfbfd.
  EXPECT_EQ(Stored(InternetChecksum(std::vector<uint8_t>{0x01, 0x02, 0x03})),
            (std::array<uint8_t, 2>{0xfb, 0xfd}));
  // Many all-ones words carry again and again; the sum stays 0xffff.
  EXPECT_EQ(InternetChecksum(std::vector<uint8_t>(70000, 0xff)), 0x0000);
  EXPECT_EQ(InternetChecksum(std::vector<uint8_t>{}), 0xffff);
}

TEST(InternetChecksumTest, AMessageCarryingItsChecksumSumsToZero) {
  std::vector<uint8_t> echo(40, 0x45);
  echo[0] = 8;
  echo[1] = 0;
  echo[2] = echo[3] = 0;
  echo[4] = 0x12;
  echo[5] = 0x34;
  const uint16_t checksum = InternetChecksum(echo);
  std::memcpy(&echo[2], &checksum, sizeof checksum);
  EXPECT_EQ(InternetChecksum(echo), 0);
}

TEST(InternetChecksumTest, Icmpv6SumCoversThePseudoHeader) {
  // ::1 to ::1, an 8-byte echo request with zero identifier and sequence:
  // 0x0001 + 0x0001 + length 0x0008 + next header 0x003a + type 0x8000 = 0x8044.
  Ipv6Bytes loopback{};
  loopback[15] = 1;
  const std::vector<uint8_t> echo = {128, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Stored(Icmpv6Checksum(loopback, loopback, echo)), (std::array<uint8_t, 2>{0x7f, 0xbb}));

  // Another source changes it by exactly that address's words.
  Ipv6Bytes other = loopback;
  other[15] = 2;
  EXPECT_EQ(Stored(Icmpv6Checksum(other, loopback, echo)), (std::array<uint8_t, 2>{0x7f, 0xba}));
}

}  // namespace
}  // namespace lanprobe
