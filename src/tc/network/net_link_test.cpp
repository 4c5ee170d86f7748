// The link test: one-second settling pause, then the interface's carrier state.
#include "tc/network/net_link_test.h"

#include <typeinfo>

#include "common/clock.h"
#include "common/mda_error.h"
#include "common/persistence_factory.h"
#include "common/translation.h"
#include "tc/network/adapter_enumeration.h"
#include "tc/network/network_device.h"

namespace lanprobe {

namespace {
const PersistentRegistrar<NetLinkTest> kNetLinkTestRegistrar;
}  // namespace

NetLinkTest::NetLinkTest(NetworkDevice& device) : Test("linkTest", &device) {
  setCaption(Translate("Link Test"));
  setDescription(Translate("This test verifies that the NIC has a good link"));
  flags().quick = true;
  flags().complete = true;
}

bool NetLinkTest::DoRun(XmlObject& /*request*/) {
  // A link that was just plugged in or renegotiated needs a moment to come up.
  SleepMilliseconds(1000);
  const auto* adapter = dynamic_cast<const NetworkDevice*>(device());
  // An adapter without an interface name cannot be asked: not connected.
  if (adapter != nullptr && ReadLinkActive(adapter->interfaceId())) return true;
  throw MdaError("Did not detect an active link", "", "");
}

void NetLinkTest::Serialize(ptstream& stream) {
  Test::Serialize(stream);
}

Persistent* NetLinkTest::Assign(const Persistent& other) {
  if (typeid(other) != typeid(NetLinkTest)) return nullptr;
  if (&other != this) *this = static_cast<const NetLinkTest&>(other);
  return this;
}

std::unique_ptr<Persistent> NetLinkTest::Clone() const {
  return std::make_unique<NetLinkTest>(*this);
}

}  // namespace lanprobe
