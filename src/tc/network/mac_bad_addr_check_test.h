// The bad MAC address test: the address must not start like a known bad address.
#pragma once

#include <memory>

#include "framework/test.h"

namespace lanprobe {

class NetworkDevice;

class MacBadAddrCheckTest : public Test {
 public:
  /// For the persistence factory.
  MacBadAddrCheckTest() = default;
  explicit MacBadAddrCheckTest(NetworkDevice& device);

  bool needsExclusiveDevice() const override { return true; }
  /// Raises MdaError "Bad MAC Address found" when an entry of mallist.xml in the
  /// write directory matches the address (see MatchMacPrefixList); passes otherwise.
  bool DoRun(XmlObject& request) override;

  void Serialize(ptstream& stream) override;
  Persistent* Assign(const Persistent& other) override;
  const char* ClassName() const override { return "MacBadAddrCheckTest"; }
  std::unique_ptr<Persistent> Clone() const override;
};

}  // namespace lanprobe
