// The wake-up server's portable parts: reading a wake-up request and building the
// wake-on-LAN magic packet it asks for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lanprobe::cli {

using MacBytes = std::array<uint8_t, 6>;

/// The first words of every wake-up request.
inline constexpr std::string_view kWakeUpRequestPrefix = "OK for Wake Up???";
/// No valid request is longer than this; a client that sends more is not one.
inline constexpr size_t kMaxWakeUpRequestSize = 128;
/// Bounds of the numbers a request carries.
inline constexpr int kMaxWakeUpDelaySeconds = 3600;
inline constexpr int kMinWakeUpRetries = 1;
inline constexpr int kMaxWakeUpRetries = 100;
inline constexpr int kMaxWakeUpWaitSeconds = 3600;

/// What a request asks for: wake `mac` after `delaySeconds`, `retries` times a second apart;
/// `waitSeconds` is how long the client expects to stay down.
struct WakeUpOrder {
  MacBytes mac{};
  int delaySeconds = 0;
  int retries = 0;
  int waitSeconds = 0;
};

enum class RequestStatus {
  kIncomplete,  ///< a valid start: more bytes may complete it
  kComplete,    ///< a whole valid request (its last number may still grow by more digits)
  kMalformed,   ///< no continuation can make it valid
};

struct RequestReading {
  RequestStatus status = RequestStatus::kIncomplete;
  WakeUpOrder order;    ///< when complete
  std::string problem;  ///< when malformed: what is wrong
};

/// Reads the bytes received so far of a request such as
/// "OK for Wake Up??? MAC=001A4B123456 Delay=5 Retry=5 Wait=30". Exact spelling; MAC 12
/// hexadecimal digits of a unicast address other than zero; Delay 0..3600, Retry 1..100 and
/// Wait 0..3600, each one to four decimal digits.
RequestReading ReadWakeUpRequest(std::string_view received);

/// The magic packet: six 0xFF bytes, then the MAC address sixteen times.
inline constexpr size_t kMagicPacketSize = 6 + 16 * 6;
std::array<uint8_t, kMagicPacketSize> BuildMagicPacket(const MacBytes& mac);

/// "00-1A-4B-12-34-56".
std::string FormatMac(const MacBytes& mac);

}  // namespace lanprobe::cli
