// The ping test: four ICMP echoes from the adapter's own address to a target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tc/network/checks/network_check.h"
#include "tc/network/icmp_echo.h"

namespace lanprobe {

class NetCableTest : public NetworkTest<NetCableTest> {
 public:
  /// For the persistence factory.
  NetCableTest();
  explicit NetCableTest(NetworkDevice& device);

  /// Pings the target four times; passes when every echo is answered. Raises
  /// MdaError "IP address invalid" for a target that is not a dotted quad and
  /// "Could not ping remote machine" when an echo goes unanswered. Writes each
  /// reply's time and their minimum, average and maximum to output().
  bool DoRun(XmlObject& request) override;

  /// Seconds each echo waits for its reply (the last run's setting).
  uint32_t timeout() const { return timeout_; }

  void Serialize(ptstream& stream) override;

 protected:
  /// The base entry with the parameters timeout, remoteIP and dhcpPing; remoteIP
  /// offers the DHCP server, else the gateway, else the first DNS server, else
  /// "0.0.0.0".
  XmlObject catalogElement() override;

 private:
  uint32_t timeout_ = 5;
};

/// The function that performs the echoes.
using EchoEngine = bool (*)(const EchoRequest& request, EchoReport& report);
/// Tests: replaces the echo engine of every ping test; nullptr restores PingFourTimes.
void SetEchoEngine(EchoEngine engine);

}  // namespace lanprobe
