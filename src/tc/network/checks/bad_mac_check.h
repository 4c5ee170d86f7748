// The bad MAC address test: the address must not start like a known bad address.
#pragma once

#include <memory>

#include "tc/network/checks/network_check.h"

namespace lanprobe {

class MacBadAddrCheckTest : public NetworkTest<MacBadAddrCheckTest> {
 public:
  /// For the persistence factory.
  MacBadAddrCheckTest() = default;
  explicit MacBadAddrCheckTest(NetworkDevice& device);

  /// Raises MdaError "Bad MAC Address found" when an entry of mallist.xml in the
  /// write directory matches the address (see MatchMacPrefixList); passes otherwise.
  bool DoRun(XmlObject& request) override;
};

}  // namespace lanprobe
