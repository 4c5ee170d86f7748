// The link test: passes when the adapter's medium is connected.
#pragma once

#include <memory>

#include "framework/test.h"

namespace lanprobe {

class NetworkDevice;

class NetLinkTest : public Test {
 public:
  /// For the persistence factory.
  NetLinkTest() = default;
  explicit NetLinkTest(NetworkDevice& device);

  bool needsExclusiveDevice() const override { return true; }
  /// After a one-second pause, passes when the carrier is up; raises MdaError
  /// "Did not detect an active link" otherwise (also for a device without an interface name).
  bool DoRun(XmlObject& request) override;

  void Serialize(ptstream& stream) override;
  Persistent* Assign(const Persistent& other) override;
  const char* ClassName() const override { return "NetLinkTest"; }
  std::unique_ptr<Persistent> Clone() const override;
};

}  // namespace lanprobe
