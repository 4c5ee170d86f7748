// The firmware test: the adapter's firmware revision against the one the operator expects.
#pragma once

#include <memory>
#include <string>

#include "tc/network/checks/network_check.h"

namespace lanprobe {

class NICFirmwareTest : public NetworkTest<NICFirmwareTest> {
 public:
  /// For the persistence factory.
  NICFirmwareTest() = default;
  explicit NICFirmwareTest(NetworkDevice& device);

  /// Passes when the request's "Firmware" (default "0") equals the adapter's
  /// firmware revision, or is longer than three characters and occurs in it;
  /// raises MdaError "NIC Firmware did not match" otherwise.
  bool DoRun(XmlObject& request) override;

 protected:
  /// The base entry plus the "Firmware" parameter.
  XmlObject catalogElement() override;
};

}  // namespace lanprobe
