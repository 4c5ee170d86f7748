// Reading wake-up requests byte by byte, and the magic packets they lead to.
#include "wake_up_server.h"

#include <gtest/gtest.h>

#include <string>

#include "common/printable_text.h"
#include "tc/network/checks/wake_on_lan_check.h"

namespace lanprobe::cli {
namespace {

// A complete request; the lower-case 'f' ending its MAC must read as 0x5F.
constexpr const char* kRequest = "OK for Wake Up??? MAC=001A4B12345f Delay=5 Retry=5 Wait=30";

TEST(CliWakeUpServer, ReadsTheRequestTheComponentSends) {
  // The expected 5, 5 and 30 are the Delay, Retry and Wait that WakeUpRequestText puts into the
  // text it builds.
  const std::string request = WakeUpRequestText("02000000FE01");
  const RequestReading reading = ReadWakeUpRequest(request);
  ASSERT_EQ(reading.status, RequestStatus::kComplete) << reading.problem;
  EXPECT_EQ(reading.order.mac, (MacBytes{0x02, 0x00, 0x00, 0x00, 0xFE, 0x01}));
  EXPECT_EQ(reading.order.delaySeconds, 5);
  EXPECT_EQ(reading.order.retries, 5);
  EXPECT_EQ(reading.order.waitSeconds, 30);
}

TEST(CliWakeUpServer, EveryProperStartIsIncompleteAndOnlyTheWaitDigitsCanEndIt) {
  const std::string request = kRequest;
  // The offset just past the last '=' is where the Wait digits start.
  const size_t waitDigits = request.rfind('=') + 1;
  // Every prefix shorter than the full request is tried. A prefix that holds at least one Wait
  // digit reads as complete; every shorter one reads as incomplete, never as malformed.
  for (size_t length = 0; length < request.size(); ++length) {
    const RequestReading reading = ReadWakeUpRequest(request.substr(0, length));
    const RequestStatus expected =
        length > waitDigits ? RequestStatus::kComplete : RequestStatus::kIncomplete;
    EXPECT_EQ(reading.status, expected) << length << ": " << reading.problem;
  }
  // "Wait=3" is a whole request until a further digit says otherwise.
  EXPECT_EQ(ReadWakeUpRequest(request.substr(0, waitDigits + 1)).order.waitSeconds, 3);
  // Hex digits are read regardless of case, so "5f" becomes 0x5F.
  EXPECT_EQ(ReadWakeUpRequest(request).order.mac, (MacBytes{0x00, 0x1A, 0x4B, 0x12, 0x34, 0x5F}));
}

// Each malformed request must be caught, its problem must start with the given text, and no MAC
// may come back with it.
TEST(CliWakeUpServer, RejectsMalformedRequestsAsSoonAsTheyGoWrong) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    const char* problem;
  };
  // The cases cover a wrong, lower-case or differently punctuated greeting, and a doubled space.
  // They also cover MACs that are not hex, are hyphenated, have 13 digits, are all zero, or have
  // an odd first byte (FF, 01). The rest are an empty, negative or five-digit Delay, Delay 3601,
  // Retry 0 or 101, Wait 9999, and any byte after the Wait digits: a space, CRLF, NUL or more
  // text.
  const Case cases[] = {
      {"GET / HTTP/1.0"sv, "expected 'OK for Wake Up"},
      {"ok for Wake Up???"sv, "expected 'OK for Wake Up"},
      {"OK for Wake Up!!! MAC=001A4B123456"sv, "expected 'OK for Wake Up"},
      {"OK for Wake Up???  MAC=001A4B123456"sv, "expected ' MAC='"},
      {"OK for Wake Up??? MAC=001A4B12345G"sv, "the MAC address is not 12 hexadecimal digits"},
      {"OK for Wake Up??? MAC=00-1A-4B-12-34-56"sv, "the MAC address is not 12 hexadecimal"},
      {"OK for Wake Up??? MAC=001A4B1234567 Delay=5"sv, "expected ' Delay='"},
      {"OK for Wake Up??? MAC=000000000000 Delay=5"sv, "the MAC address is zero"},
      {"OK for Wake Up??? MAC=FFFFFFFFFFFF Delay=5"sv, "the MAC address is a group address"},
      {"OK for Wake Up??? MAC=011A4B123456 Delay=5"sv, "the MAC address is a group address"},
      {"OK for Wake Up??? MAC=001A4B123456 Delay= Retry=5"sv, "Delay is not a number"},
      {"OK for Wake Up??? MAC=001A4B123456 Delay=-5"sv, "Delay is not a number"},
      {"OK for Wake Up??? MAC=001A4B123456 Delay=3601"sv, "Delay=3601 is out of range 0..3600"},
      {"OK for Wake Up??? MAC=001A4B123456 Delay=00005"sv, "Delay has too many digits"},
      {"OK for Wake Up??? MAC=001A4B123456 Delay=5 Retry=0 "sv, "Retry=0 is out of range 1..100"},
      {"OK for Wake Up??? MAC=001A4B123456 Delay=5 Retry=101"sv, "Retry=101 is out of range"},
      {"OK for Wake Up??? MAC=001A4B123456 Delay=5 Retry=5 Wait=9999"sv, "Wait=9999 is out of"},
      {"OK for Wake Up??? MAC=001A4B123456 Delay=5 Retry=5 Wait=30 "sv, "unexpected text"},
      {"OK for Wake Up??? MAC=001A4B123456 Delay=5 Retry=5 Wait=30\r\n"sv, "unexpected text"},
      {"OK for Wake Up??? MAC=001A4B123456 Delay=5 Retry=5 Wait=30\0"sv, "unexpected text"},
      {"OK for Wake Up??? MAC=001A4B123456 Delay=5 Retry=5 Wait=30Delay=1"sv, "unexpected text"},
  };
  for (const Case& c : cases) {
    const RequestReading reading = ReadWakeUpRequest(c.text);
    // PrintableText keeps cases that hold CR, LF or NUL readable in failure output.
    EXPECT_EQ(reading.status, RequestStatus::kMalformed) << PrintableText(c.text);
    EXPECT_TRUE(reading.problem.starts_with(c.problem))
        << PrintableText(c.text) << ": " << reading.problem;
    EXPECT_EQ(reading.order.mac, MacBytes{}) << PrintableText(c.text);
  }
}

// Both ends of each range are accepted: Delay 0..3600, Retry 1..100, Wait 0..3600.
TEST(CliWakeUpServer, BoundsAreInclusiveAndTheLengthIsCapped) {
  const RequestReading low =
      ReadWakeUpRequest("OK for Wake Up??? MAC=001A4B123456 Delay=0 Retry=1 Wait=0");
  ASSERT_EQ(low.status, RequestStatus::kComplete) << low.problem;
  EXPECT_EQ(low.order.delaySeconds, 0);
  const RequestReading high =
      ReadWakeUpRequest("OK for Wake Up??? MAC=001A4B123456 Delay=3600 Retry=100 Wait=3600");
  ASSERT_EQ(high.status, RequestStatus::kComplete) << high.problem;
  EXPECT_EQ(high.order.retries, 100);
  EXPECT_EQ(high.order.waitSeconds, 3600);

  // A client that keeps sending bytes is cut off at the cap, whatever they are.
  EXPECT_EQ(ReadWakeUpRequest(std::string(kMaxWakeUpRequestSize + 1, 'O')).status,
            RequestStatus::kMalformed);
  // A valid request followed by 200 more Wait digits must also read as malformed.
  EXPECT_EQ(ReadWakeUpRequest(std::string(kRequest) + std::string(200, '0')).status,
            RequestStatus::kMalformed);
}

// A magic packet is 102 bytes: six 0xFF bytes, then the six MAC bytes 16 times from offset 6.
// FormatMac writes upper-case hex pairs joined by hyphens.
TEST(CliWakeUpServer, MagicPacketIsSixOnesThenTheMacSixteenTimes) {
  const MacBytes mac{0x02, 0x00, 0x00, 0x00, 0x4D, 0x01};
  const auto packet = BuildMagicPacket(mac);
  ASSERT_EQ(packet.size(), 102u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(packet[i], 0xFF) << i;
  for (size_t copy = 0; copy < 16; ++copy) {
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(packet[6 + copy * 6 + i], mac[i]) << copy;
  }
  EXPECT_EQ(FormatMac(mac), "02-00-00-00-4D-01");
}

}  // namespace
}  // namespace lanprobe::cli
