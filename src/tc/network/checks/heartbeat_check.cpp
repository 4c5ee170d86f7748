// NetHeartbeatTest: catalog entry with its time-out parameter, saved form, and the run.
#include "tc/network/checks/heartbeat_check.h"

#include "common/mda_error.h"
#include "common/object_stream.h"
#include "common/text_helpers.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "tc/network/checks/timeout_parameter.h"
#include "tc/network/heartbeat_exchange.h"
#include "tc/network/network_device.h"

namespace lanprobe {
namespace {

// The host reads the attributes in the order the timeout parameter writes them; the run reads
// the attribute itself.
constexpr ParameterSpec kTimeout = TimeoutParameter(5, 60, "30");
static_assert(kTimeout.DefaultNumber() == NetHeartbeatTest::kDefaultTimeoutSeconds,
              "the default a test starts with is the catalog's");

}  // namespace

uint32_t HeartbeatTimeoutSeconds(const std::string& text) {
  // Saturates rather than wraps, so that a long number cannot turn into a short wait.
  return static_cast<uint32_t>(
      leadingdecimal(text, static_cast<int>(NetHeartbeatTest::kDefaultTimeoutSeconds)));
}

NetHeartbeatTest::NetHeartbeatTest() : NetHeartbeatTest(nullptr) {}

NetHeartbeatTest::NetHeartbeatTest(NetworkDevice* device) : NetworkTest(device) {
  setCaption(Translate("Network heartbeat test"));
  setDescription(Translate("This test verifies the heartbeat cable between the nodes"));
  flags().complete = true;
}

NetHeartbeatTest::~NetHeartbeatTest() = default;

XmlObject NetHeartbeatTest::catalogElement() {
  XmlObject element = NetworkTest::catalogElement();
  element.AddChild(kTimeout.Element());
  return element;
}

bool NetHeartbeatTest::DoRun(XmlObject& request) {
  timeout_ = HeartbeatTimeoutSeconds(kTimeout.Read(request));
  const NetworkDevice* device = adapter();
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
  NetworkTest::Serialize(stream);
  stream.Transfer(timeout_);
}

}  // namespace lanprobe
