// The link test: passes when the adapter's medium is connected.
#pragma once

#include <memory>

#include "tc/network/checks/network_check.h"

namespace lanprobe {

class NetLinkTest : public NetworkTest<NetLinkTest> {
 public:
  /// For the persistence factory.
  NetLinkTest() = default;
  explicit NetLinkTest(NetworkDevice& device);

  /// After a one-second pause, passes when the carrier is up; raises MdaError
  /// "Did not detect an active link" otherwise (also for a device without an interface name).
  bool DoRun(XmlObject& request) override;
};

}  // namespace lanprobe
