// The MAC range test: the address must start like one of the maker's assigned ranges.
#pragma once

#include <memory>

#include "framework/test.h"

namespace lanprobe {

class NetworkDevice;

class MacRangeCheckTest : public Test {
 public:
  /// For the persistence factory.
  MacRangeCheckTest() = default;
  explicit MacRangeCheckTest(NetworkDevice& device);

  bool needsExclusiveDevice() const override { return true; }
  /// Passes when an entry of macrange.xml in the write directory matches the
  /// address (see MatchMacPrefixList); raises MdaError "Did not match range" otherwise.
  bool DoRun(XmlObject& request) override;

  void Serialize(ptstream& stream) override;
  Persistent* Assign(const Persistent& other) override;
  const char* ClassName() const override { return "MacRangeCheckTest"; }
  std::unique_ptr<Persistent> Clone() const override;
};

}  // namespace lanprobe
