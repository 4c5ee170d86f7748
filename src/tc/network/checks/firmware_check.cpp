// The firmware test: expected revision against the adapter's, exactly or as a long enough part.
#include "tc/network/checks/firmware_check.h"

#include "common/mda_error.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "tc/network/network_device.h"

namespace lanprobe {

namespace {

// Up to this many characters, a revision must match whole: short texts such as
// "5.0" occur inside too many unrelated revisions.
constexpr size_t kShortRevisionLength = 3;
}  // namespace

NICFirmwareTest::NICFirmwareTest(NetworkDevice& device) : NetworkTest(&device) {
  setCaption(Translate("Firmware test"));
  setDescription(Translate("This test verifies the Firmware version of the NIC"));
}

XmlObject NICFirmwareTest::catalogElement() {
  // No defaultValue: the host must not offer one, and a StringParameter would
  // write an empty one.
  XmlObject element = NetworkTest::catalogElement();
  element.AddChild(ParameterElement({{"name", "Firmware"},
                                     {"caption", Translate("Firmware")},
                                     {"description", Translate("Firmware of the NIC")},
                                     {"type", "string"}}));
  return element;
}

bool NICFirmwareTest::DoRun(XmlObject& request) {
  const XmlAttribute* given = request.FindAttribute("Firmware");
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
