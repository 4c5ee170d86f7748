// The duplicate MAC address test: a register of the addresses of every tested system, and of
// the system that recorded each.
#pragma once

#include <memory>

#include "tc/network/checks/network_check.h"

namespace lanprobe {

class DupMACTest : public NetworkTest<DupMACTest> {
 public:
  /// For the persistence factory.
  DupMACTest() = default;
  explicit DupMACTest(NetworkDevice& device);

  /// Records the adapter's address for this system (ThisSystemIdentity) in the register
  /// (OpenMacRegister) when it is new; raises MdaError "Duplicate mac address found" when
  /// another system recorded it, or it is recorded twice without systems. The register's own
  /// faults fail the test with its caption. An address of another length than 17 characters
  /// passes without a look. A cancel while the register waits ends the try (false).
  bool DoRun(XmlObject& request) override;
};

}  // namespace lanprobe
