// NetHeartbeatTest: catalog entry with its time-out parameter, saved form, and the run.
#include "tc/network/net_heartbeat_test.h"

#include "common/mda_error.h"
#include "common/object_stream.h"
#include "common/persistence_factory.h"
#include "common/text_helpers.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "common/xml_writer.h"
#include "tc/network/heartbeat_exchange.h"
#include "tc/network/network_device.h"

namespace lanprobe {
namespace {

const PersistentRegistrar<NetHeartbeatTest> netHeartbeatTestRegistrar;

}  // namespace

uint32_t HeartbeatTimeoutSeconds(const std::string& text) {
  // Saturates rather than wraps, so that a long number cannot turn into a short wait.
  return static_cast<uint32_t>(
      leadingdecimal(text, static_cast<int>(NetHeartbeatTest::kDefaultTimeoutSeconds)));
}

NetHeartbeatTest::NetHeartbeatTest() : NetHeartbeatTest(nullptr) {}

NetHeartbeatTest::NetHeartbeatTest(NetworkDevice* device) : Test("heartbeatTest", device) {
  setCaption(Translate("Network heartbeat test"));
  setDescription(Translate("This test verifies the heartbeat cable between the nodes"));
  flags().complete = true;
}

NetHeartbeatTest::~NetHeartbeatTest() = default;

std::string NetHeartbeatTest::catalogEntry() {
  XmlObject element(Test::catalogEntry());
  // The host expects these attributes in this order, which differs from the one the
  // generic integer parameter writes; the run reads the attribute itself.
  XmlObject parameter;
  parameter.name = "parameter";
  parameter.SetAttribute("name", "timeout");
  parameter.SetAttribute("caption", Translate("Timeout"));
  parameter.SetAttribute("description", Translate("Timeout period in seconds"));
  parameter.SetAttribute("type", "int");
  parameter.SetAttribute("min", "5");
  parameter.SetAttribute("max", "60");
  parameter.SetAttribute("defaultValue", "30");
  element.AddChild(std::move(parameter));
  return ToString(element);
}

bool NetHeartbeatTest::DoRun(XmlObject& request) {
  timeout_ = HeartbeatTimeoutSeconds(request.GetAttribute("timeout", "30"));
  const auto* device = dynamic_cast<const NetworkDevice*>(this->device());
  if (device != nullptr && ReceiveHeartbeat({device->interfaceId(), device->ipAddress()},
                                            kHeartbeatPort, kHeartbeatMessage, kHeartbeatAnswer,
                                            timeout_, [this] { return cancelRequested(); })) {
    return true;
  }
  // A canceled wait is not a missing heartbeat: the run reports the cancel.
  if (cancelRequested()) return false;
  throw MdaError("Did not receive heartbeat", "", "");
}

void NetHeartbeatTest::Serialize(ptstream& stream) {
  Test::Serialize(stream);
  stream.Transfer(timeout_);
}

Persistent* NetHeartbeatTest::Assign(const Persistent& other) {
  const auto* source = dynamic_cast<const NetHeartbeatTest*>(&other);
  if (source == nullptr) return nullptr;
  if (source != this) *this = *source;
  return this;
}

std::unique_ptr<Persistent> NetHeartbeatTest::Clone() const {
  return std::make_unique<NetHeartbeatTest>(*this);
}

}  // namespace lanprobe
