// The firmware test: the adapter's firmware revision against the one the operator expects.
#pragma once

#include <memory>
#include <string>

#include "framework/test.h"

namespace lanprobe {

class NetworkDevice;

class NICFirmwareTest : public Test {
 public:
  /// For the persistence factory.
  NICFirmwareTest() = default;
  explicit NICFirmwareTest(NetworkDevice& device);

  bool needsExclusiveDevice() const override { return true; }
  /// The base entry plus the "Firmware" parameter.
  std::string catalogEntry() override;
  /// Passes when the request's "Firmware" (default "0") equals the adapter's
  /// firmware revision, or is longer than three characters and occurs in it;
  /// raises MdaError "NIC Firmware did not match" otherwise.
  bool DoRun(XmlObject& request) override;

  void Serialize(ptstream& stream) override;
  Persistent* Assign(const Persistent& other) override;
  const char* ClassName() const override { return "NICFirmwareTest"; }
  std::unique_ptr<Persistent> Clone() const override;
};

}  // namespace lanprobe
