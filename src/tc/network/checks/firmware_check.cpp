// The firmware test: expected revision against the adapter's, exactly or as a long enough part.
#include "tc/network/checks/firmware_check.h"

#include "common/mda_error.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "framework/parameter_spec.h"
#include "tc/network/network_device.h"

namespace lanprobe {

namespace {

// Up to this many characters, a revision must match whole: short texts such as
// "5.0" occur inside too many unrelated revisions.
constexpr size_t kShortRevisionLength = 3;

// No default: the host must not offer one, and a StringParameter would write an empty one.
constexpr ParameterSpec kFirmware{"Firmware", "Firmware", "Firmware of the NIC",
                                  ParameterType::kString, nullptr};
}  // namespace

NICFirmwareTest::NICFirmwareTest(NetworkDevice& device) : NetworkTest(&device) {
  setCaption(Translate("Firmware test"));
  setDescription(Translate("This test verifies the Firmware version of the NIC"));
}

XmlObject NICFirmwareTest::catalogElement() {
  XmlObject element = NetworkTest::catalogElement();
  element.AddChild(kFirmware.Element());
  return element;
}

bool NICFirmwareTest::DoRun(XmlObject& request) {
  const XmlAttribute* given = request.FindAttribute(kFirmware.name);
  const std::string expected = given != nullptr ? given->value : "0";
  const NetworkDevice* adapter = this->adapter();
  const std::string actual = adapter != nullptr ? adapter->firmwareRevision() : std::string();
  if (expected == actual) return true;
  if (expected.size() > kShortRevisionLength && actual.find(expected) != std::string::npos) {
    return true;
  }
  throw MdaError("NIC Firmware did not match",
                 "expected firmware version=" + expected + ", actual firmware version=" + actual,
                 "");
}

}  // namespace lanprobe
