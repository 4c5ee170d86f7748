// Reading wake-up requests and building magic packets, without any socket.
#include "wake_up_server.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace lanprobe::cli {
namespace {

// More digits than this cannot be a number within the bounds.
constexpr size_t kMaxNumberDigits = 4;

// Answers -1 for any character outside 0-9, a-f and A-F, which Mac reads as a malformed address;
// letters of either case are accepted.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Walks the request from left to right; each step answers false once the reading is decided
// (incomplete or malformed), so the caller stops there.
class RequestScanner {
 public:
  explicit RequestScanner(std::string_view text) : text_(text) {}

  RequestReading& reading() { return reading_; }

  // Compares only the part of the literal that has arrived. With "OK for Wa" left against the
  // 17-byte prefix, all 9 bytes agree and compared (9) is below 17, so the reading is incomplete;
  // a differing byte is malformed at once.
  bool Literal(std::string_view literal) {
    const std::string_view rest = text_.substr(position_);
    const size_t compared = std::min(rest.size(), literal.size());
    if (rest.substr(0, compared) != literal.substr(0, compared)) {
      return Malformed("expected '" + std::string(literal) + "'");
    }
    if (compared < literal.size()) return Incomplete();
    position_ += literal.size();
    return true;
  }

  // Each byte is built from two digits by shifting the first into the high nibble: "1A" gives (1
  // << 4) | 10 = 0x1A. A text that ends mid-address is incomplete.
  bool Mac(MacBytes& mac) {
    for (size_t digit = 0; digit < 2 * mac.size(); ++digit) {
      if (position_ == text_.size()) return Incomplete();
      const int value = HexValue(text_[position_]);
      if (value < 0) return Malformed("the MAC address is not 12 hexadecimal digits");
      mac[digit / 2] = static_cast<uint8_t>((mac[digit / 2] << 4) | value);
      ++position_;
    }
    // A set low bit in the first byte marks a group address. Both checks run only after all twelve
    // digits have been read.
    if ((mac[0] & 0x01) != 0) return Malformed("the MAC address is a group address");
    if (mac == MacBytes{}) return Malformed("the MAC address is zero");
    return true;
  }

  // `last`: the request ends with this number, so the end of the text may end it too.
  bool Number(const char* name, int minimum, int maximum, bool last, int& value) {
    size_t digits = 0;
    value = 0;
    while (position_ < text_.size() && IsDigit(text_[position_])) {
      // Counting digits before adding keeps value below 10000, so it cannot overflow; a fifth
      // digit is malformed even as a leading zero, as in "00005".
      if (++digits > kMaxNumberDigits) return Malformed(std::string(name) + " has too many digits");
      value = value * 10 + (text_[position_] - '0');
      ++position_;
    }
    // More digits can only make it larger.
    if (digits > 0 && value > maximum) return OutOfRange(name, minimum, maximum, value);
    // Digits at the end of the text may still continue, so the reading is incomplete unless this
    // is the last number and has a digit: "Delay=12" at the end is incomplete, "Wait=12" is
    // complete.
    if (position_ == text_.size() && (!last || digits == 0)) return Incomplete();
    if (digits == 0) return Malformed(std::string(name) + " is not a number");
    // The minimum is checked only once the number has ended, because "Retry=0" followed by "5"
    // reads as 5.
    if (value < minimum) return OutOfRange(name, minimum, maximum, value);
    return true;
  }

  // Number stops at the first non-digit, so anything after Wait's digits, even a newline, lands
  // here as malformed.
  bool End() {
    if (position_ != text_.size()) return Malformed("unexpected text after Wait");
    reading_.status = RequestStatus::kComplete;
    return true;
  }

 private:
  bool Incomplete() {
    reading_.status = RequestStatus::kIncomplete;
    return false;
  }
  bool OutOfRange(const char* name, int minimum, int maximum, int value) {
    return Malformed(std::string(name) + "=" + std::to_string(value) + " is out of range " +
                     std::to_string(minimum) + ".." + std::to_string(maximum));
  }
  bool Malformed(std::string problem) {
    reading_.status = RequestStatus::kMalformed;
    reading_.problem = std::move(problem);
    return false;
  }

  std::string_view text_;
  size_t position_ = 0;
  RequestReading reading_;
};

}  // namespace

RequestReading ReadWakeUpRequest(std::string_view received) {
  if (received.size() > kMaxWakeUpRequestSize) {
    RequestReading tooLong;
    tooLong.status = RequestStatus::kMalformed;
    tooLong.problem = "longer than " + std::to_string(kMaxWakeUpRequestSize) + " bytes";
    return tooLong;
  }
  RequestScanner scan(received);
  // The order lives inside the scanner's reading, so Mac and Number write straight into the
  // result.
  WakeUpOrder& order = scan.reading().order;
  // The steps stop at the first one that decides the reading.
  (void)(scan.Literal(kWakeUpRequestPrefix) && scan.Literal(" MAC=") && scan.Mac(order.mac) &&
         scan.Literal(" Delay=") &&
         scan.Number("Delay", 0, kMaxWakeUpDelaySeconds, false, order.delaySeconds) &&
         scan.Literal(" Retry=") &&
         scan.Number("Retry", kMinWakeUpRetries, kMaxWakeUpRetries, false, order.retries) &&
         scan.Literal(" Wait=") &&
         scan.Number("Wait", 0, kMaxWakeUpWaitSeconds, true, order.waitSeconds) && scan.End());
  RequestReading reading = std::move(scan.reading());
  // Clears whatever was read before the decision, so a partial MAC or number never reaches the
  // caller.
  if (reading.status != RequestStatus::kComplete) reading.order = {};
  return reading;
}

// Bytes 6 to 101 cycle through the MAC: byte 6 and byte 12 are both mac[0], giving sixteen copies.
std::array<uint8_t, kMagicPacketSize> BuildMagicPacket(const MacBytes& mac) {
  std::array<uint8_t, kMagicPacketSize> packet{};
  for (size_t i = 0; i < 6; ++i) packet[i] = 0xFF;
  for (size_t i = 6; i < packet.size(); ++i) packet[i] = mac[(i - 6) % mac.size()];
  return packet;
}

// 18 bytes hold six two-digit groups, five dashes and the terminating null.
std::string FormatMac(const MacBytes& mac) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

}  // namespace lanprobe::cli
