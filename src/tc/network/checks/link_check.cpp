// The link test: one-second settling pause, then the interface's carrier state.
#include "tc/network/checks/link_check.h"

#include "common/clock.h"
#include "common/mda_error.h"
#include "common/translation.h"
#include "tc/network/adapter_enumeration.h"
#include "tc/network/network_device.h"

namespace lanprobe {

NetLinkTest::NetLinkTest(NetworkDevice& device) : NetworkTest(&device) {
  setCaption(Translate("Link Test"));
  setDescription(Translate("This test verifies that the NIC has a good link"));
  flags().quick = true;
  flags().complete = true;
}

bool NetLinkTest::DoRun(XmlObject& /*request*/) {
  // A link that was just plugged in or renegotiated needs a moment to come up.
  SleepMilliseconds(1000);
  const NetworkDevice* adapter = this->adapter();
  // An adapter without an interface name cannot be asked: not connected.
  if (adapter != nullptr && ReadLinkActive(adapter->interfaceId())) return true;
  throw MdaError("Did not detect an active link", "", "");
}

}  // namespace lanprobe
