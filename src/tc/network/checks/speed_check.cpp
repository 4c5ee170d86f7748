// The speed test: the operator's expected speed against the interface's negotiated speed.
#include "tc/network/checks/speed_check.h"

#include <cstdint>

#include "common/mda_error.h"
#include "common/text_helpers.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "framework/parameter_spec.h"
#include "tc/network/adapter_enumeration.h"
#include "tc/network/network_device.h"

namespace lanprobe {

namespace {

// Read by the run itself rather than as a NumericParameter: the run reads the text leniently
// ("auto", "100Mb"), which a range-checked parameter would refuse before the test starts.
constexpr ParameterSpec kSpeed{"Speed",
                               "Speed",
                               "Specify expected speed of the network device",
                               ParameterType::kInt,
                               "10",
                               0,
                               10000,
                               RangePlace::kBeforeType};

// The leading decimal digits of the text when it starts with one (capped at the
// largest int), otherwise the default.
int ExpectedLinkSpeed(const std::string& text) {
  return leadingdecimal(text, kSpeed.DefaultNumber());
}

}  // namespace

NICSpeedTest::NICSpeedTest(NetworkDevice& device) : NetworkTest(&device) {
  setCaption(Translate("Generic Speed Test"));
  setDescription(
      Translate("This test verifies the NIC's connection speed (10/100/1G MBPS).  If Auto-sense is "
                "enabled, the test verifies that the correct speed was identified."));
  flags().interactive = true;
  flags().quick = true;
  flags().complete = true;
  flags().singleThread = true;
}

XmlObject NICSpeedTest::catalogElement() {
  XmlObject element = NetworkTest::catalogElement();
  element.AddChild(kSpeed.Element());
  return element;
}

bool NICSpeedTest::DoRun(XmlObject& request) {
  const int expected = ExpectedLinkSpeed(kSpeed.Read(request));
  const NetworkDevice* adapter = this->adapter();
  // Kept at full width: links of 100 Gbit/s and more do not fit in 16 bits.
  const uint32_t actual = adapter != nullptr ? ReadLinkSpeed(adapter->interfaceId()) : 0;
  if (expected >= 0 && static_cast<uint32_t>(expected) == actual) return true;
  throw MdaError(
      "Connection speed did not match",
      "expected speed=" + std::to_string(expected) + ", actual speed=" + std::to_string(actual),
      "");
}

}  // namespace lanprobe
