// libFuzzer target: the bytes a client of `lanprobe partner wol-server` has sent so far, read as
// the server reads them after each receive.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "wake_up_server.h"

using lanprobe::cli::ReadWakeUpRequest;
using lanprobe::cli::RequestReading;
using lanprobe::cli::RequestStatus;
using lanprobe::fuzz::Expect;

namespace {

// Writes the order in one plain form: the prefix, the MAC as twelve uppercase hex digits, then
// Delay, Retry and Wait in decimal.
std::string CanonicalRequest(const lanprobe::cli::WakeUpOrder& order) {
  char text[128];
  std::snprintf(text, sizeof text, "%s MAC=%02X%02X%02X%02X%02X%02X Delay=%d Retry=%d Wait=%d",
                std::string(lanprobe::cli::kWakeUpRequestPrefix).c_str(), order.mac[0],
                order.mac[1], order.mac[2], order.mac[3], order.mac[4], order.mac[5],
                order.delaySeconds, order.retries, order.waitSeconds);
  return text;
}

void CheckComplete(const RequestReading& reading) {
  const lanprobe::cli::WakeUpOrder& order = reading.order;
  Expect(order.delaySeconds >= 0 && order.delaySeconds <= lanprobe::cli::kMaxWakeUpDelaySeconds,
         "the delay is within its bounds");
  Expect(order.retries >= lanprobe::cli::kMinWakeUpRetries &&
             order.retries <= lanprobe::cli::kMaxWakeUpRetries,
         "the retry count is within its bounds");
  Expect(order.waitSeconds >= 0 && order.waitSeconds <= lanprobe::cli::kMaxWakeUpWaitSeconds,
         "the wait is within its bounds");
  // A set low bit in the first byte marks a multicast address. The all-zero address is refused as
  // well.
  Expect((order.mac[0] & 0x01) == 0 && order.mac != lanprobe::cli::MacBytes{},
         "the address is a unicast address other than zero");
  // A round trip: the plainly written order must read back complete and with the same fields.
  const RequestReading again = ReadWakeUpRequest(CanonicalRequest(order));
  Expect(again.status == RequestStatus::kComplete, "the order written plainly reads back");
  Expect(again.order.mac == order.mac && again.order.delaySeconds == order.delaySeconds &&
             again.order.retries == order.retries && again.order.waitSeconds == order.waitSeconds,
         "as the same order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string received = lanprobe::fuzz::AsText(data, size);
  const RequestReading reading = ReadWakeUpRequest(received);
  if (reading.status == RequestStatus::kComplete) CheckComplete(reading);
  // The server drops a client at the first malformed reading, so a refusal must explain itself,
  // and appending bytes must not turn it into a valid request.
  if (reading.status == RequestStatus::kMalformed) {
    Expect(!reading.problem.empty(), "a refusal says what is wrong");
    // The server drops a client at the first malformed reading, so no byte may repair it.
    for (const char more : {'0', ' ', 'W'}) {
      Expect(ReadWakeUpRequest(received + more).status == RequestStatus::kMalformed,
             "more bytes never repair a malformed request");
    }
    return 0;
  }
  // Nor may a valid reading have been refused at an earlier receive.
  for (size_t length = 0; length < received.size(); ++length) {
    Expect(ReadWakeUpRequest(std::string_view(received).substr(0, length)).status !=
               RequestStatus::kMalformed,
           "every start of a valid request reads as valid");
  }
  return 0;
}
