// The vendor-library tests' run: the Broadcom library's diagnostic with its operator prompts.
#include "tc/network/management_library/mapi_check.h"

#include <algorithm>
#include <utility>

#include "common/clock.h"
#include "common/debug_log.h"
#include "common/mda_error.h"
#include "common/object_stream.h"
#include "common/random_number.h"
#include "common/translation.h"
#include "tc/network/management_library/bmapi.h"
#include "tc/network/network_device.h"

namespace lanprobe {
namespace {

constexpr uint64_t kDelaySliceMilliseconds = 100;

// The operator's answers to the blink count question, by index: "1" to "3" are 1 to 3.
const std::vector<std::string> kBlinkAnswers = {"Fail", "1", "2", "3", "Do not know"};

// The delay is in whole seconds, 5 by default, limited to 0 through 60.
constexpr ParameterSpec kLedDelay{"delay",
                                  "minimum delay",
                                  "Desired time in seconds before LED test starts",
                                  ParameterType::kInt,
                                  "5",
                                  0,
                                  60,
                                  RangePlace::kAfterDefault};
// The speed defaults to 10 and is limited to 10 through 10000; PostRun compares it exactly with
// the value the diagnostics leave.
constexpr ParameterSpec kExpectedSpeed{"Speed",
                                       "Speed",
                                       "Specify expected speed of the network device",
                                       ParameterType::kInt,
                                       "10",
                                       10,
                                       10000,
                                       RangePlace::kAfterDefault};

}  // namespace

// --- MAPIBaseTest ---

MAPIBaseTest::MAPIBaseTest() = default;

MAPIBaseTest::MAPIBaseTest(std::string name, NetworkDevice* device, uint16_t testNumber,
                           std::string caption, std::string description)
    : NetworkTest(std::move(name), device), testNumber_(testNumber) {
  setCaption(std::move(caption));
  setDescription(std::move(description));
  // The run prompts the operator, so the test is marked interactive and single-threaded.
  flags().interactive = true;
  flags().quick = true;
  flags().complete = true;
  flags().singleThread = true;
}

MAPIBaseTest::~MAPIBaseTest() = default;

// Writing and reading go through this same order, base fields, test number, then the reserved
// field, so it must stay the same on both sides.
void MAPIBaseTest::Serialize(ptstream& stream) {
  NetworkTest::Serialize(stream);
  stream.Transfer(testNumber_);
  stream.Transfer(reserved_);
}

void MAPIBaseTest::PreRun(uint16_t* /*value*/) {}

void MAPIBaseTest::PostRun(uint16_t* /*value*/) {}

bool MAPIBaseTest::DoRun(XmlObject& /*request*/) {
  DebugPrint("Hello from MAPIBaseTest::DoRun()\n");
  NetworkDevice* device = adapter();
  // A missing adapter and a non-Broadcom one fail alike, before any library call.
  if (device == nullptr || device->manufacturer() != "Broadcom") {
    throw MdaError("This test is not supported for this device", "", "");
  }
  BMAPI library(device);
  library.Initialize();
  // The library is initialized here and RunWithLibrary uninitializes it on each of its exits.
  return RunWithLibrary(library);
}

bool MAPIBaseTest::RunWithLibrary(NetMAPI& library) {
  // The value is shared along the run: PreRun may set it, RunDiagnostics receives it, and PostRun
  // checks it as RunDiagnostics left it.
  uint16_t value = 0;
  try {
    PreRun(&value);
    // Canceled while the operator watched or waited: nothing more to run.
    if (cancelRequested()) {
      library.Uninitialize();
      return false;
    }
    library.RunDiagnostics(testNumber_, &value);
    PostRun(&value);
  } catch (const MdaError& failure) {
    // Each exception path uninitializes once before raising, and the normal path does so at the
    // end, so the library is never left initialized.
    library.Uninitialize();
    // The report names one caption for every failure; the output keeps which one it was.
    output() << failure.Caption();
    if (!failure.Detail().empty()) output() << ": " << failure.Detail();
    output() << "\n";
    // The caller always sees the same caption, and the original reason survives only in the
    // output.
    throw MdaError("Loopback test failed", "", "");
  } catch (...) {
    library.Uninitialize();
    throw MdaError("Loopback test failed", "", "");
  }
  library.Uninitialize();
  return true;
}

// --- MAPILedTest ---

MAPILedTest::MAPILedTest() : MAPILedTest("", nullptr, 0, "", "") {}

MAPILedTest::MAPILedTest(std::string name, NetworkDevice* device, uint16_t testNumber,
                         std::string caption, std::string description)
    : MAPITestClass(std::move(name), device, testNumber, std::move(caption),
                    std::move(description)),
      delay_(kLedDelay) {}

void MAPILedTest::declareParameters() {
  parameters().add(&delay_);
}

void MAPILedTest::PreRun(uint16_t* value) {
  setBlankTitle(true);
  const int answer = promptButtons(
      "Watch LEDs for blinking after the specified delay, click start to begin", "START", "Cancel");
  // Answer 1 is the second button, "Cancel"; it raises, so the delay and diagnostics never run.
  if (answer == 1) throw MdaError("User canceled the test", "", "");
  // Seeded from the clock so the blink count varies between runs; the count becomes the value
  // PostRun checks.
  cRandomNumber random(cRandomNumber::kSeedFromClock);
  *value = static_cast<uint16_t>(random.NextBelow(2) + 1);
  // Waited in slices, so that a cancel does not sit out the whole delay.
  const uint64_t delay = static_cast<uint64_t>(std::max(delay_.value(), 0)) * 1000;
  // A 5-second delay is 5000 ms, or 50 slices of 100 ms, and a cancel is noticed within one slice;
  // a negative setting was clamped to zero above and waits not at all.
  for (uint64_t waited = 0; waited < delay && !cancelRequested();) {
    // The last slice is cut to what remains, so the total wait is exactly the delay.
    const uint64_t slice = std::min(kDelaySliceMilliseconds, delay - waited);
    SleepMilliseconds(slice);
    waited += slice;
  }
}

void MAPILedTest::PostRun(uint16_t* value) {
  // The answer is an index into kBlinkAnswers, so answers 1 to 3 stand for counts 1 to 3.
  const int answer = promptOptions("How many time did you see the LED blink?", kBlinkAnswers,
                                   "button", "500", "200");
  // "Fail" (0) and "Do not know" (4) never equal a count of 1 to 3.
  if (answer < 1 || answer > 3 || answer != *value) {
    // A wrong count, "Fail" and "Do not know" all end the test here.
    throw MdaError("Operator response did not match actual number of blinks", "", "");
  }
}

// --- MAPISpeedTest ---

MAPISpeedTest::MAPISpeedTest() : MAPISpeedTest("", nullptr, 0, "", "") {}

MAPISpeedTest::MAPISpeedTest(std::string name, NetworkDevice* device, uint16_t testNumber,
                             std::string caption, std::string description)
    : MAPITestClass(std::move(name), device, testNumber, std::move(caption),
                    std::move(description)),
      speed_(kExpectedSpeed) {}

void MAPISpeedTest::declareParameters() {
  parameters().add(&speed_);
}

void MAPISpeedTest::PostRun(uint16_t* value) {
  const int actual = *value;
  // Expected 1000 against a diagnosed 100 fails with the detail "Expected=1000 , Actual=100".
  if (speed_.value() == actual) return;
  std::string detail = "Expected=";
  detail.append(std::to_string(speed_.value())).append(" , Actual=").append(std::to_string(actual));
  throw MdaError("Specified speed did not match actual speed", std::move(detail), "");
}

// --- MAPIExtLoopbackTest ---

void MAPIExtLoopbackTest::PreRun(uint16_t* /*value*/) {
  // The first try runs without asking; only a retry asks the operator to check the loopback plug.
  if (currentTry() > 1) {
    promptButtons("Is a RJ-45 LOOPBACK PLUG attached to the Network Controller?", "OK");
  }
}

}  // namespace lanprobe
