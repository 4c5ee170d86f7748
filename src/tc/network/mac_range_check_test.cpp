// The MAC range test: the address against the maker's assigned ranges in macrange.xml.
#include "tc/network/mac_range_check_test.h"

#include <typeinfo>

#include "common/debug_log.h"
#include "common/mda_error.h"
#include "common/persistence_factory.h"
#include "common/translation.h"
#include "interface/write_directory.h"
#include "tc/network/mac_prefix_list.h"
#include "tc/network/network_device.h"

namespace lanprobe {

namespace {
// Registers the class with the persistence factory during static start-up, which relies on the
// default constructor.
const PersistentRegistrar<MacRangeCheckTest> kMacRangeCheckTestRegistrar;
}  // namespace

MacRangeCheckTest::MacRangeCheckTest(NetworkDevice& device) : Test("MACRangeTest", &device) {
  setCaption(Translate("MAC Range check test"));
  setDescription(Translate("Verifies MAC addresses are in the QX assigned range"));
  flags().quick = true;
  // Runs in both quick and complete runs.
  flags().complete = true;
}

bool MacRangeCheckTest::DoRun(XmlObject& /*request*/) {
  const auto* adapter = dynamic_cast<const NetworkDevice*>(device());
  // A device that is not a NetworkDevice gives an empty address, which raises "Invalid MAC format"
  // rather than "Did not match range".
  const std::string macAddress = adapter != nullptr ? adapter->macAddress() : std::string();
  // Six leading characters are compared, so "00-1A-2B-3C-4D-5E" passes when any entry starts with
  // "00-1A-".
  if (MatchMacPrefixList(MacPrefixListPath(WriteDirectory(), kMacRangeList), kMacRangeList,
                         macAddress)) {
    DebugPrint("Matched is true?\n");
    return true;
  }
  DebugPrint("I am thorwing\n");
  // A list without entries ends here too.
  throw MdaError("Did not match range", "", "");
}

void MacRangeCheckTest::Serialize(ptstream& stream) {
  Test::Serialize(stream);
}

Persistent* MacRangeCheckTest::Assign(const Persistent& other) {
  // Only an exact type match is accepted; any other type, derived ones included, yields nullptr
  // and nothing is copied.
  if (typeid(other) != typeid(MacRangeCheckTest)) return nullptr;
  // Self-assignment is skipped.
  if (&other != this) *this = static_cast<const MacRangeCheckTest&>(other);
  return this;
}

std::unique_ptr<Persistent> MacRangeCheckTest::Clone() const {
  return std::make_unique<MacRangeCheckTest>(*this);
}

}  // namespace lanprobe
