// The MAC range test: the address must start like one of the maker's assigned ranges.
#pragma once

#include <memory>

#include "tc/network/checks/network_check.h"

namespace lanprobe {

class MacRangeCheckTest : public NetworkTest<MacRangeCheckTest> {
 public:
  /// For the persistence factory.
  MacRangeCheckTest() = default;
  explicit MacRangeCheckTest(NetworkDevice& device);

  /// Passes when an entry of macrange.xml in the write directory matches the
  /// address (see MatchMacPrefixList); raises MdaError "Did not match range" otherwise.
  bool DoRun(XmlObject& request) override;
};

}  // namespace lanprobe
