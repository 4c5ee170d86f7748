// NICWolTest: the wake-on-LAN cycle across a power-off, its request text and saved form.
#include "tc/network/checks/wake_on_lan_check.h"

#include "common/debug_log.h"
#include "common/mda_error.h"
#include "common/object_stream.h"
#include "common/translation.h"
#include "tc/network/network_device.h"
#include "tc/network/power_off.h"
#include "tc/network/wake_up_request.h"
#include "tc/network/wol_state_file.h"

namespace lanprobe {
namespace {

// Every failure in the cycle raises MdaError with only a caption, leaving the other two fields
// empty.
[[noreturn]] void Fail(const char* caption) {
  throw MdaError(caption, "", "");
}

}  // namespace

std::string MacWithoutHyphens(const std::string& mac) {
  std::string result;
  result.reserve(mac.size());
  size_t digits = 0;
  size_t lastRemovedAfter = 0;
  for (char c : mac) {
    if (c == '-') {
      // A hyphen counts as a separator only after an even count of 2 to 10 non-hyphen characters.
      // For example, "00-1A-2B-3C-4D-5E" loses all five hyphens and becomes "001A2B3C4D5E".
      const bool separator = digits >= 2 && digits <= 10 && digits % 2 == 0;
      // Only the first hyphen at each position is dropped. In "00--1A" the second hyphen also
      // follows 2 characters, so it is kept.
      if (separator && lastRemovedAfter != digits) {
        lastRemovedAfter = digits;
        continue;
      }
      result.push_back(c);
      continue;
    }
    result.push_back(c);
    ++digits;
  }
  return result;
}

std::string WakeUpRequestText(const std::string& macWithoutHyphens) {
  return std::string("OK for Wake Up???") + " MAC=" + macWithoutHyphens + " Delay=" + "5" +
         " Retry=" + "5" + " Wait=" + "30";
}

NICWolTest::NICWolTest() : NICWolTest(nullptr) {}

NICWolTest::NICWolTest(NetworkDevice* device) : NetworkTest(device) {
  setCaption(Translate("Wake-On-LAN test"));
  setDescription(Translate("This test verifies NIC's remote wake up capability"));
  flags().quick = true;
  flags().complete = true;
}

NICWolTest::~NICWolTest() = default;

void NICWolTest::setup(XmlObject& request) {
  Test::setup(request);
  powerOffRequested_ = false;
}

bool NICWolTest::DoRun(XmlObject&) {
  // The machine is already going down: nothing more to do until it is back.
  if (powerOffRequested_) return false;

  // A "PowerDown" left by an earlier run means the machine came back from the cycle. The state is
  // cleared so that the next run starts a new cycle, and this run passes.
  if (ReadWolState() == kWolStatePowerDown) {
    if (!WriteWolState(kWolStateCleared)) Fail("Could not read state");
    return true;
  }

  const NetworkDevice* device = adapter();
  const AdapterBinding binding = device != nullptr
                                     ? AdapterBinding{device->interfaceId(), device->ipAddress()}
                                     : AdapterBinding{};
  const std::string server = device != nullptr ? DiscoverWakeUpServer(binding) : std::string();
  if (server.empty()) Fail("WOL server not found");
  DebugPrint("WOL server found at %s\n", server.c_str());

  // device is non-null here, because a null device leaves server empty and Fail has already
  // thrown.
  macAddress_ = MacWithoutHyphens(device->macAddress());
  // "SendingRequest" is written before the request and "PowerDown" only after it was sent, so a
  // restart after a failed send never reads as a completed cycle.
  if (!WriteWolState(kWolStateSendingRequest)) Fail("Could not write state");
  request_ = WakeUpRequestText(macAddress_);
  if (!SendWakeUpRequest(binding, server, request_)) Fail("Could not send wake-up request");
  if (!WriteWolState(kWolStatePowerDown)) Fail("Could not write state");
  if (!PowerOffSystem()) {
    // Without the power-off no cycle takes place: the next run must start a new one
    // instead of passing on the "PowerDown" just written.
    WriteWolState(kWolStateSendingRequest);
    Fail("Could not shutdown system");
  }
  powerOffRequested_ = true;
  return false;
}

// Of this class's fields, only macAddress_ follows the base's data; request_ and
// powerOffRequested_ are not saved.
void NICWolTest::Serialize(ptstream& stream) {
  NetworkTest::Serialize(stream);
  stream.Transfer(macAddress_);
}

}  // namespace lanprobe
