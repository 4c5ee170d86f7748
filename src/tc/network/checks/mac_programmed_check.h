// The MAC address verification test: rejects a malformed, all-zero or all-ones address.
#pragma once

#include <memory>

#include "tc/network/checks/network_check.h"

namespace lanprobe {

class MACaddrVerifyTest : public NetworkTest<MACaddrVerifyTest> {
 public:
  /// For the persistence factory.
  MACaddrVerifyTest() = default;
  explicit MACaddrVerifyTest(NetworkDevice& device);

  /// Passes for six hyphen-joined hexadecimal byte pairs that are not all 00 or all FF;
  /// raises MdaError "Invalid MAC address" otherwise.
  bool DoRun(XmlObject& request) override;
};

}  // namespace lanprobe
