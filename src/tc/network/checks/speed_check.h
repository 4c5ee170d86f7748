// The speed test: passes when the adapter's negotiated speed is the one the operator expects.
#pragma once

#include <memory>
#include <string>

#include "tc/network/checks/network_check.h"

namespace lanprobe {

class NICSpeedTest : public NetworkTest<NICSpeedTest> {
 public:
  /// For the persistence factory.
  NICSpeedTest() = default;
  explicit NICSpeedTest(NetworkDevice& device);

  /// Compares the request's "Speed" (Mbit/s; 10 unless it starts with a digit)
  /// with the link speed; raises MdaError "Connection speed did not match" when they differ.
  bool DoRun(XmlObject& request) override;

 protected:
  /// The base entry plus the "Speed" parameter.
  XmlObject catalogElement() override;
};

}  // namespace lanprobe
