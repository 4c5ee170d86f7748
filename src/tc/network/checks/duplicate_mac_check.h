// The duplicate MAC address test: a register of the addresses of every tested system, shared
// through the file system.
#pragma once

#include <memory>

#include "tc/network/checks/network_check.h"

namespace lanprobe {

class DupMACTest : public NetworkTest<DupMACTest> {
 public:
  /// For the persistence factory.
  DupMACTest() = default;
  explicit DupMACTest(NetworkDevice& device);

  /// Records the address in ./dupmaclist.xml when it is new; raises MdaError
  /// "Duplicate mac address found" when the register holds it twice or more.
  /// The register is read, changed and replaced under an exclusive lock. When
  /// ./dupmaclist.xml is a link, the lock and the replacement go to the file at
  /// the end of its links; a link that leads nowhere fails the test.
  bool DoRun(XmlObject& request) override;
};

}  // namespace lanprobe
