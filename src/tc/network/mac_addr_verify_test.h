// The MAC address verification test: rejects a malformed, all-zero or all-ones address.
#pragma once

#include <memory>

#include "framework/test.h"

namespace lanprobe {

class NetworkDevice;

class MACaddrVerifyTest : public Test {
 public:
  /// For the persistence factory.
  MACaddrVerifyTest() = default;
  explicit MACaddrVerifyTest(NetworkDevice& device);

  bool needsExclusiveDevice() const override { return true; }
  /// Passes for six hyphen-joined hexadecimal byte pairs that are not all 00 or all FF;
  /// raises MdaError "Invalid MAC address" otherwise.
  bool DoRun(XmlObject& request) override;

  void Serialize(ptstream& stream) override;
  Persistent* Assign(const Persistent& other) override;
  const char* ClassName() const override { return "MACaddrVerifyTest"; }
  std::unique_ptr<Persistent> Clone() const override;
};

}  // namespace lanprobe
