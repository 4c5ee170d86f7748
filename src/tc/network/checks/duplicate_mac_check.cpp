// The duplicate MAC address test: this system's identity, the register's answer, the verdict.
#include "tc/network/checks/duplicate_mac_check.h"

#include <cstddef>
#include <string>

#include "common/debug_log.h"
#include "common/mda_error.h"
#include "common/system_identity.h"
#include "common/translation.h"
#include "tc/network/mac_register.h"
#include "tc/network/network_device.h"

namespace lanprobe {

namespace {

// Only an address text of exactly this many characters is looked up in the register; any other
// length passes the test untouched.
constexpr size_t kMacTextLength = 17;

// Text for the debug log only; the verdict comes from the switch in DoRun.
const char* OutcomeText(MacRecordOutcome outcome) {
  switch (outcome) {
    case MacRecordOutcome::kRecorded:
      return "recorded";
    case MacRecordOutcome::kKnown:
      return "recorded before: left as it is";
    case MacRecordOutcome::kDuplicate:
      return "recorded by another system, or twice";
    case MacRecordOutcome::kCanceled:
      return "not looked up: canceled";
  }
  return "?";
}

}  // namespace

DupMACTest::DupMACTest(NetworkDevice& device) : NetworkTest(&device) {
  setCaption(Translate("Duplicate MAC address test"));
  setDescription(Translate("Verifies the same MAC address is not programmed in multiple system"));
  flags().quick = true;
  flags().complete = true;
}

bool DupMACTest::DoRun(XmlObject& /*request*/) {
  const NetworkDevice* adapter = this->adapter();
  // A missing adapter or an address of another length counts as a pass, and the register is never
  // opened.
  if (adapter == nullptr || adapter->macAddress().size() != kMacTextLength) return true;
  const std::string& mac = adapter->macAddress();

  const SystemIdentity system = ThisSystemIdentity();
  // The cancel check lets the register give up its wait; that outcome comes back as kCanceled.
  const MacRecordOutcome outcome =
      OpenMacRegister()->Record(mac, system.value, [this] { return cancelRequested(); });
  DebugPrint("dupMacTest: %s for system \"%s\": %s\n", mac.c_str(), system.value.c_str(),
             OutcomeText(outcome));
  switch (outcome) {
    case MacRecordOutcome::kRecorded:
    case MacRecordOutcome::kKnown:
      return true;
    // A duplicate raises an error carrying its message instead of returning false; only a cancel
    // returns false.
    case MacRecordOutcome::kDuplicate:
      throw MdaError("Duplicate mac address found", "", "");
    case MacRecordOutcome::kCanceled:
      return false;
  }
  // Reached only for an outcome value that none of the cases above name.
  return false;
}

}  // namespace lanprobe
