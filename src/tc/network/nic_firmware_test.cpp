// The firmware test: expected revision against the adapter's, exactly or as a long enough part.
#include "tc/network/nic_firmware_test.h"

#include <typeinfo>

#include "common/mda_error.h"
#include "common/persistence_factory.h"
#include "common/translation.h"
#include "common/xml_object.h"
#include "common/xml_writer.h"
#include "tc/network/network_device.h"

namespace lanprobe {

namespace {
const PersistentRegistrar<NICFirmwareTest> kNICFirmwareTestRegistrar;

// Up to this many characters, a revision must match whole: short texts such as
// "5.0" occur inside too many unrelated revisions.
constexpr size_t kShortRevisionLength = 3;
}  // namespace

NICFirmwareTest::NICFirmwareTest(NetworkDevice& device) : Test("NicFirmwareTest", &device) {
  setCaption(Translate("Firmware test"));
  setDescription(Translate("This test verifies the Firmware version of the NIC"));
}

std::string NICFirmwareTest::catalogEntry() {
  // No defaultValue: the host must not offer one, and a StringParameter would
  // write an empty one.
  XmlObject element(Test::catalogEntry());
  XmlObject parameter;
  parameter.name = "parameter";
  parameter.SetAttribute("name", "Firmware");
  parameter.SetAttribute("caption", Translate("Firmware"));
  parameter.SetAttribute("description", Translate("Firmware of the NIC"));
  parameter.SetAttribute("type", "string");
  element.AddChild(std::move(parameter));
  return ToString(element);
}

bool NICFirmwareTest::DoRun(XmlObject& request) {
  const XmlAttribute* given = request.FindAttribute("Firmware");
  const std::string expected = given != nullptr ? given->value : "0";
  const auto* adapter = dynamic_cast<const NetworkDevice*>(device());
  const std::string actual = adapter != nullptr ? adapter->firmwareRevision() : std::string();
  if (expected == actual) return true;
  if (expected.size() > kShortRevisionLength && actual.find(expected) != std::string::npos) {
    return true;
  }
  throw MdaError("NIC Firmware did not match",
                 "expected firmware version=" + expected + ", actual firmware version=" + actual,
                 "");
}

void NICFirmwareTest::Serialize(ptstream& stream) {
  Test::Serialize(stream);
}

Persistent* NICFirmwareTest::Assign(const Persistent& other) {
  if (typeid(other) != typeid(NICFirmwareTest)) return nullptr;
  if (&other != this) *this = static_cast<const NICFirmwareTest&>(other);
  return this;
}

std::unique_ptr<Persistent> NICFirmwareTest::Clone() const {
  return std::make_unique<NICFirmwareTest>(*this);
}

}  // namespace lanprobe
