// The bad MAC address test: the address against the known bad addresses in mallist.xml.
#include "tc/network/checks/bad_mac_check.h"

#include "common/debug_log.h"
#include "common/mda_error.h"
#include "common/translation.h"
#include "interface/write_directory.h"
#include "tc/network/mac_prefix_list.h"
#include "tc/network/network_device.h"

namespace lanprobe {

MacBadAddrCheckTest::MacBadAddrCheckTest(NetworkDevice& device) : NetworkTest(&device) {
  setCaption(Translate("Check for bad MAC addresses"));
  setDescription(Translate("This test ensures that the current MAC Address is not a bad address"));
  flags().quick = true;
  flags().complete = true;
}

bool MacBadAddrCheckTest::DoRun(XmlObject& /*request*/) {
  const NetworkDevice* adapter = this->adapter();
  const std::string macAddress = adapter != nullptr ? adapter->macAddress() : std::string();
  if (MatchMacPrefixList(MacPrefixListPath(WriteDirectory(), kBadMacList), kBadMacList,
                         macAddress)) {
    DebugPrint("I am throwing\n");
    throw MdaError("Bad MAC Address found", "", "");
  }
  // The established log line for a pass, although nothing matched here.
  DebugPrint("Matched is true?\n");
  return true;
}

}  // namespace lanprobe
