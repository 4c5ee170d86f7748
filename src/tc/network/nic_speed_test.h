// The speed test: passes when the adapter's negotiated speed is the one the operator expects.
#pragma once

#include <memory>
#include <string>

#include "framework/test.h"

namespace lanprobe {

class NetworkDevice;

class NICSpeedTest : public Test {
 public:
  /// For the persistence factory.
  NICSpeedTest() = default;
  explicit NICSpeedTest(NetworkDevice& device);

  bool needsExclusiveDevice() const override { return true; }
  /// The base entry plus the "Speed" parameter.
  std::string catalogEntry() override;
  /// Compares the request's "Speed" (Mbit/s; 10 unless it starts with a digit)
  /// with the link speed; raises MdaError "Connection speed did not match" when they differ.
  bool DoRun(XmlObject& request) override;

  void Serialize(ptstream& stream) override;
  Persistent* Assign(const Persistent& other) override;
  const char* ClassName() const override { return "NICSpeedTest"; }
  std::unique_ptr<Persistent> Clone() const override;
};

}  // namespace lanprobe
