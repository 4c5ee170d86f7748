// The wake-on-LAN test: asks a wake-up server to wake the adapter, powers the machine off,
// and passes on the run after the machine has come back.
#pragma once

#include <memory>
#include <string>

#include "tc/network/checks/network_check.h"

namespace lanprobe {

class NICWolTest : public NetworkTest<NICWolTest> {
 public:
  NICWolTest();
  explicit NICWolTest(NetworkDevice* device);
  NICWolTest(const NICWolTest& other) = default;
  NICWolTest& operator=(const NICWolTest& other) = default;
  ~NICWolTest() override;

  /// The adapter's MAC address without hyphens, as the last request carried it.
  const std::string& macAddress() const { return macAddress_; }
  /// The last request sent to the wake-up server.
  const std::string& request() const { return request_; }

  void setup(XmlObject& request) override;
  /// One step of the cycle that the state file records; see wol_state_file.h.
  bool DoRun(XmlObject& request) override;

  void Serialize(ptstream& stream) override;

 private:
  std::string macAddress_;
  std::string request_;
  // Set once this run has asked for the power-off; later tries of the same run must not
  // take the state file's "PowerDown" for a completed power cycle.
  bool powerOffRequested_ = false;
};

/// The MAC address text with the hyphens after its 2nd, 4th, 6th, 8th and 10th digit
/// removed (each only where there is one); other characters are kept.
std::string MacWithoutHyphens(const std::string& mac);

/// The request text for a MAC address as the server expects it (no terminating zero).
std::string WakeUpRequestText(const std::string& macWithoutHyphens);

}  // namespace lanprobe
