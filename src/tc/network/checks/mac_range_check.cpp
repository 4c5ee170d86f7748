// The MAC range test: the address against the maker's assigned ranges in macrange.xml.
#include "tc/network/checks/mac_range_check.h"

#include "common/debug_log.h"
#include "common/mda_error.h"
#include "common/translation.h"
#include "interface/write_directory.h"
#include "tc/network/mac_prefix_list.h"
#include "tc/network/network_device.h"

namespace lanprobe {

MacRangeCheckTest::MacRangeCheckTest(NetworkDevice& device) : NetworkTest(&device) {
  setCaption(Translate("MAC Range check test"));
  setDescription(Translate("Verifies MAC addresses are in the QX assigned range"));
  flags().quick = true;
  flags().complete = true;
}

bool MacRangeCheckTest::DoRun(XmlObject& /*request*/) {
  const NetworkDevice* adapter = this->adapter();
  const std::string macAddress = adapter != nullptr ? adapter->macAddress() : std::string();
  if (MatchMacPrefixList(MacPrefixListPath(WriteDirectory(), kMacRangeList), kMacRangeList,
                         macAddress)) {
    DebugPrint("Matched is true?\n");
    return true;
  }
  // The established log line, spelling included: log readers search for it.
  DebugPrint("I am thorwing\n");
  throw MdaError("Did not match range", "", "");
}

}  // namespace lanprobe
