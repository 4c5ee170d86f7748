// The heartbeat test: waits for the partner node's heartbeat over the heartbeat cable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tc/network/checks/network_check.h"

namespace lanprobe {

class NetHeartbeatTest : public NetworkTest<NetHeartbeatTest> {
 public:
  static constexpr uint32_t kDefaultTimeoutSeconds = 30;

  NetHeartbeatTest();
  explicit NetHeartbeatTest(NetworkDevice* device);
  NetHeartbeatTest(const NetHeartbeatTest& other) = default;
  NetHeartbeatTest& operator=(const NetHeartbeatTest& other) = default;
  ~NetHeartbeatTest() override;

  /// Seconds the last run waited for (or will wait for) the heartbeat.
  uint32_t timeout() const { return timeout_; }

  /// Passes when the partner's heartbeat arrives within the "timeout" attribute's seconds.
  bool DoRun(XmlObject& request) override;

  void Serialize(ptstream& stream) override;

 protected:
  /// The test element with its "timeout" parameter.
  XmlObject catalogElement() override;

 private:
  uint32_t timeout_ = kDefaultTimeoutSeconds;
};

/// The seconds a "timeout" attribute text asks for: its leading decimal number when it
/// starts with a digit (saturating), otherwise the default.
uint32_t HeartbeatTimeoutSeconds(const std::string& text);

}  // namespace lanprobe
