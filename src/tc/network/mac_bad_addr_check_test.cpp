// The bad MAC address test: the address against the known bad addresses in mallist.xml.
#include "tc/network/mac_bad_addr_check_test.h"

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
const PersistentRegistrar<MacBadAddrCheckTest> kMacBadAddrCheckTestRegistrar;
}  // namespace

MacBadAddrCheckTest::MacBadAddrCheckTest(NetworkDevice& device) : Test("MACBadAddrTest", &device) {
  setCaption(Translate("Check for bad MAC addresses"));
  setDescription(Translate("This test ensures that the current MAC Address is not a bad address"));
  // Runs in both quick and complete runs.
  flags().quick = true;
  flags().complete = true;
}

bool MacBadAddrCheckTest::DoRun(XmlObject& /*request*/) {
  const auto* adapter = dynamic_cast<const NetworkDevice*>(device());
  // A device that is not a NetworkDevice gives an empty address, which MatchMacPrefixList rejects
  // as "Invalid MAC format" once the list has loaded.
  const std::string macAddress = adapter != nullptr ? adapter->macAddress() : std::string();
  // Twelve leading characters are compared, so "00-1A-2B-3C-4D-5E" fails whenever an entry starts
  // with "00-1A-2B-3C-".
  if (MatchMacPrefixList(MacPrefixListPath(WriteDirectory(), kBadMacList), kBadMacList,
                         macAddress)) {
    DebugPrint("I am throwing\n");
    throw MdaError("Bad MAC Address found", "", "");
  }
  DebugPrint("Matched is true?\n");
  return true;
}

void MacBadAddrCheckTest::Serialize(ptstream& stream) {
  Test::Serialize(stream);
}

Persistent* MacBadAddrCheckTest::Assign(const Persistent& other) {
  // Only an exact type match is accepted; any other type, derived ones included, yields nullptr
  // and nothing is copied.
  if (typeid(other) != typeid(MacBadAddrCheckTest)) return nullptr;
  // Self-assignment is skipped.
  if (&other != this) *this = static_cast<const MacBadAddrCheckTest&>(other);
  return this;
}

std::unique_ptr<Persistent> MacBadAddrCheckTest::Clone() const {
  return std::make_unique<MacBadAddrCheckTest>(*this);
}

}  // namespace lanprobe
